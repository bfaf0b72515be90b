// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QLineEdit>

namespace telvane {

// The channel number edit box: a left press empties it so that a number can
// be typed at once.
class ChannelNumberBox : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace telvane
