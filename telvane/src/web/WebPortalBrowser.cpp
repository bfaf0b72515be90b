#include "telvane/WebPortalBrowser.h"

#include <QVBoxLayout>
#include <QWebEngineView>

namespace telvane {

WebPortalBrowser::WebPortalBrowser(QWidget* parent)
    : PortalBrowser(parent), m_view(new QWebEngineView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, &PortalBrowser::loadFinished);
}

void WebPortalBrowser::setAddress(const QUrl& address)
{
    m_view->setUrl(address);
}

QUrl WebPortalBrowser::address() const
{
    return m_view->url();
}

} // namespace telvane
