// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/WebPortalBrowser.h"

#include "telvane/Addresses.h"

#include <QLocale>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace telvane {

namespace {

// The web engine reads the default locale when the first page starts it,
// and draws its own pages (load errors, context menu) in that language.
// A "--lang" option given to the program still wins.
QWebEngineView* makeChineseView(QWidget* parent) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return new QWebEngineView(parent);
}

// Runs apart from the page's own scripts, which cannot change what it sees.
const char* const kVideoQuery = R"((() => {
  const video = document.querySelector('video');
  if (!video)
    return null;
  const box = video.getBoundingClientRect();
  return {time: video.currentTime, paused: video.paused, muted: video.muted, readyState: video.readyState,
          error: video.error ? 'MediaError ' + video.error.code + (video.error.message ? ': ' + video.error.message : '') : '',
          left: box.left, top: box.top, right: box.right, bottom: box.bottom,
          viewWidth: window.innerWidth, viewHeight: window.innerHeight};
})())";

PageVideo pageVideoFrom(const QVariant& answer, QSize viewSize) {
    PageVideo video;
    const QVariantMap values = answer.toMap();
    if (values.isEmpty()) return video;
    video.present = true;
    video.time = values.value(QStringLiteral("time")).toDouble();
    video.playing = video.time > 0 && !values.value(QStringLiteral("paused")).toBool();
    video.muted = values.value(QStringLiteral("muted")).toBool();
    video.readyState = values.value(QStringLiteral("readyState")).toInt();
    video.error = values.value(QStringLiteral("error")).toString();
    // Page pixels to the view's, which differ when the page is zoomed.
    const double pageWidth = values.value(QStringLiteral("viewWidth")).toDouble();
    const double pageHeight = values.value(QStringLiteral("viewHeight")).toDouble();
    if (pageWidth <= 0 || pageHeight <= 0) return video;
    const double scaleX = viewSize.width() / pageWidth;
    const double scaleY = viewSize.height() / pageHeight;
    const QRect box(QPoint(qRound(values.value(QStringLiteral("left")).toDouble() * scaleX),
                           qRound(values.value(QStringLiteral("top")).toDouble() * scaleY)),
                    QPoint(qRound(values.value(QStringLiteral("right")).toDouble() * scaleX) - 1,
                           qRound(values.value(QStringLiteral("bottom")).toDouble() * scaleY) - 1));
    video.area = box.intersected(QRect(QPoint(0, 0), viewSize));
    return video;
}

}  // namespace

WebPortalBrowser::WebPortalBrowser(const Hosts& hosts, QWidget* parent)
    : PortalBrowser(parent), m_hosts(hosts), m_view(makeChineseView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    QWebEnginePage* page = m_view->page();
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // A TV client plays the channel it opens, with its sound, without a click.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The engine would hand schemes it does not know (smb:, mailto:, ...) to
    // the desktop itself; a page never gets past this browser that way.
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(m_view, &QWebEngineView::loadFinished, this, &PortalBrowser::loadFinished);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_failedAddress.clear();
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            m_failedAddress = info.url();
    });
    connect(page, &QWebEnginePage::fullScreenRequested, this,
            [this](QWebEngineFullScreenRequest request) {
                // Leaving is always allowed; only the service's own pages may take the screen.
                if (request.toggleOn() && !isServiceAddress(m_hosts, request.origin())) {
                    request.reject();
                    return;
                }
                request.accept();
                emit fullScreenChanged(request.toggleOn());
            });
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // One browser: a page of the service opens here, other web pages in
                // the desktop's browser, but only on the user's click: a page must
                // not start desktop programs by itself.
                const QUrl address = request.requestedUrl();
                if (isServiceAddress(m_hosts, address))
                    setAddress(address);
                else if (isWebAddress(address) && request.isUserInitiated())
                    emit outsideAddressRequested(address);
                else
                    emit outsideAddressRefused(address);
            });
}

void WebPortalBrowser::setAddress(const QUrl& address) { m_view->setUrl(address); }

QUrl WebPortalBrowser::address() const { return m_view->url(); }

void WebPortalBrowser::reload() {
    if (m_failedAddress.isValid())
        m_view->setUrl(m_failedAddress);
    else
        m_view->setUrl(QUrl(QString::fromLatin1(kReloadAddress)));
}

void WebPortalBrowser::leaveFullScreen() {
    m_view->triggerPageAction(QWebEnginePage::ExitFullScreen);
}

void WebPortalBrowser::inspectVideo(std::function<void(const PageVideo&)> answer) {
    m_view->page()->runJavaScript(QString::fromLatin1(kVideoQuery),
                                  QWebEngineScript::ApplicationWorld,
                                  [this, answer = std::move(answer)](const QVariant& result) {
                                      // The view fills this widget: its pixels are the browser's.
                                      answer(pageVideoFrom(result, m_view->size()));
                                  });
}

}  // namespace telvane
