// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QUrl>
#include <QWidget>

namespace telvane {

// The embedded web browser of the main window, reduced to what the shell
// uses: its address, reloading, the page's fullscreen, the end of each page
// load, and the pages it hands to the desktop.
class PortalBrowser : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setAddress(const QUrl& address) = 0;
    virtual QUrl address() const = 0;
    // Reloads the page shown, whatever its address, a page that failed to load too.
    virtual void reload() = 0;
    // Ends the page's fullscreen as if the page had left it.
    virtual void leaveFullScreen() = 0;

signals:
    void loadFinished(bool ok);
    // The page went fullscreen (true) or left it (false); the window follows.
    void fullScreenChanged(bool on);
    // The user asked for a web page outside the service in a new window.
    void outsideAddressRequested(const QUrl& address);
    // A page asked for one by itself, or for an address that is no web page.
    void outsideAddressRefused(const QUrl& address);
};

}  // namespace telvane
