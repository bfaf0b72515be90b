#pragma once

#include "telvane/PortalBrowser.h"
#include "telvane/ShellConfig.h"

class QWebEngineView;

namespace telvane {

// The portal browser on Qt WebEngine. Pages of the service's hosts may go
// fullscreen; links that open a new window open in this browser when they
// stay on the service's hosts; other web pages are handed out when the user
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

private:
    Hosts m_hosts;
    QWebEngineView* m_view;
    // The address of the last load when it failed: the error page shown
    // then runs no script, so a "javascript:" reload would do nothing.
    QUrl m_failedAddress;
};

} // namespace telvane
