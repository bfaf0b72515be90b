// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "telvane/PortalBrowser.h"
#include "telvane/ShellConfig.h"

#include <QRect>
#include <QString>

#include <functional>

class QWebEngineView;

namespace telvane {

// The first video of the page shown, as the page sees it.
struct PageVideo {
    bool present = false;  // the page has a video element
    bool playing = false;  // its clock has moved and it is not paused
    bool muted = false;
    double time = 0;     // its position, in seconds
    int readyState = 0;  // HTMLMediaElement.readyState: 0 nothing loaded .. 4 enough to play on
    QString error;       // the player's error, empty when it has none
    QRect area;          // its part inside the view, in the browser's pixels
};

// The portal browser on Qt WebEngine. Pages play video and sound without a
// click; pages of the service's hosts may go fullscreen; links that open a new window open in this
// browser when they stay on the service's hosts; other web pages are handed out when the user
// clicked, everything else is refused.
class WebPortalBrowser : public PortalBrowser {
    Q_OBJECT
public:
    // Also makes Chinese the default locale, which the web engine takes for
    // its own pages (load errors, context menu).
    explicit WebPortalBrowser(const Hosts& hosts, QWidget* parent = nullptr);

    void setAddress(const QUrl& address) override;
    QUrl address() const override;
    void reload() override;
    void leaveFullScreen() override;

    QWebEngineView* view() const { return m_view; }

    // Asks the page about its video; the answer comes later, on this
    // thread, unless the browser is gone by then.
    void inspectVideo(std::function<void(const PageVideo&)> answer);

private:
    Hosts m_hosts;
    QWebEngineView* m_view;
    // The address of the last load when it failed: the error page shown
    // then runs no script, so a "javascript:" reload would do nothing.
    QUrl m_failedAddress;
};

}  // namespace telvane
