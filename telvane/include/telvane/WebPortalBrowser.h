#pragma once

#include "telvane/PortalBrowser.h"

class QWebEngineView;

namespace telvane {

// The portal browser on Qt WebEngine.
class WebPortalBrowser : public PortalBrowser {
    Q_OBJECT
public:
    explicit WebPortalBrowser(QWidget* parent = nullptr);

    void setAddress(const QUrl& address) override;
    QUrl address() const override;

    QWebEngineView* view() const { return m_view; }

private:
    QWebEngineView* m_view;
};

} // namespace telvane
