// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/ChannelNumberBox.h"

#include <QMouseEvent>

namespace telvane {

// A left click empties the box, prompt included, before the line edit handles the press.
void ChannelNumberBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) clear();
    QLineEdit::mousePressEvent(event);
}

}  // namespace telvane
