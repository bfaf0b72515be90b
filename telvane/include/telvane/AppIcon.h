// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QIcon>
#include <QImage>

#include <array>

namespace telvane {

inline constexpr std::array<int, 5> kAppIconSizes = {16, 32, 48, 64, 128};

// The program's icon drawn at one size, 32-bit ARGB. Needs no display.
QImage appIconImage(int size);

// All sizes in one icon: the window's and the tray's.
QIcon appIcon();

}  // namespace telvane
