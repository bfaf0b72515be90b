// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>

// Closes every message box as soon as it shows, and remembers what it said.
class MessageCatcher : public QObject {
    Q_OBJECT
public:
    struct Message {
        QMessageBox::Icon icon;
        QString text;
        bool plainText;  // shown as it is, never read as markup
    };

    MessageCatcher();
    ~MessageCatcher() override;

    QList<Message> messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
