// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace telvane {

// Hands web pages to the desktop's browser through the desktop's opener
// (xdg-open) and finds out whether it opened them: the opener's exit status,
// read without blocking the window. An opener that is missing, fails to
// start or exits with an error reports the address as not opened; one still
// running after a while has started a browser that stays in front.
class OutsideOpener : public QObject {
    Q_OBJECT
public:
    explicit OutsideOpener(QObject* parent = nullptr);

    // The opener program; empty: there is none.
    void setProgram(const QString& program) { m_program = program; }
    // How long an opener may run before it counts as having opened the page.
    void setPatienceMs(int ms) { m_patienceMs = ms; }

    void open(const QUrl& address);

signals:
    // The address went to the opener.
    void started(const QUrl& address);
    // The desktop did not open it; reason is in the user's language.
    void failed(const QUrl& address, const QString& reason);

private:
    QString m_program;
    int m_patienceMs = 5000;
};

}  // namespace telvane
