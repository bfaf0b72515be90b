// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace telvane {

// How the window was left: where it stood and its display mode. The start
// page is not part of it: every start opens the portal.
struct SavedWindow {
    QRect frame;  // outer, window manager's frame included, as when not maximized
    bool maximized = false;
    bool fullScreen = false;  // the window's own (F11), not a page's
    bool listShown = true;
    bool barShown = true;
};

// Reads and writes a SavedWindow with QSettings (an INI file). A file that
// is missing, unreadable or holds no usable frame gives nothing.
std::optional<SavedWindow> loadSavedWindow(const QString& path);
bool saveWindow(const QString& path, const SavedWindow& window);

// Fits a saved outer frame onto the screens there now (their available
// areas, in Qt's device-independent pixels, the primary one first): onto the
// screen it overlaps most, else the primary one (a monitor that is gone),
// no larger than that screen and no smaller than minimum unless the screen
// is, and moved so that all of it is on the screen.
QRect fitToScreens(const QRect& frame, const QList<QRect>& availableAreas, QSize minimum);

}  // namespace telvane
