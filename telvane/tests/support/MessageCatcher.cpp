// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageCatcher.h"

#include <QApplication>
#include <QEvent>

// Filters the whole application's events for as long as it lives, recording each message box on
// its show event and then accepting it.
MessageCatcher::MessageCatcher() { qApp->installEventFilter(this); }

MessageCatcher::~MessageCatcher() { qApp->removeEventFilter(this); }

bool MessageCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            messages.append({box->icon(), box->text(), box->textFormat() == Qt::PlainText});
            // Queued, so the box finishes handling its show event before it closes.
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
