#include "ScreenshotTaker.h"

#include "telvane/PortalBrowser.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <cstdio>

namespace telvane {

namespace {

// The first frames after loadFinished may still be the bare background.
bool hasContent(const QImage& image, const QRect& area)
{
    QSet<QRgb> colours;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); y += 4) {
        for (int x = clipped.left(); x <= clipped.right(); x += 4) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 8)
                return true;
        }
    }
    return false;
}

} // namespace

ScreenshotTaker::ScreenshotTaker(QWidget* window, PortalBrowser* browser, QString path, QObject* parent)
    : QObject(parent), m_window(window), m_browser(browser), m_path(std::move(path))
{
    m_poll.setInterval(200);
    connect(&m_poll, &QTimer::timeout, this, &ScreenshotTaker::poll);
    connect(m_browser, &PortalBrowser::loadFinished, this, [this](bool ok) {
        // The browser's error page draws after the failed load has ended:
        // the picture waits for it, and is kept to look at.
        if (!ok)
            m_failure = QStringLiteral("the portal page did not load");
        if (!m_poll.isActive())
            m_poll.start();
    });
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, [this] { save(QStringLiteral("the portal page never loaded")); });
    m_giveUp.start(60000);
}

void ScreenshotTaker::poll()
{
    const QImage image = m_window->grab().toImage();
    const QRect browserArea(m_browser->mapTo(m_window, QPoint(0, 0)), m_browser->size());
    if (hasContent(image, browserArea))
        save(m_failure);
    else if (++m_attempts >= 25)
        save(m_failure.isEmpty() ? QStringLiteral("the portal page stayed blank")
                                 : m_failure + QStringLiteral(", and its error page stayed blank"));
}

void ScreenshotTaker::save(const QString& failure)
{
    m_poll.stop();
    m_giveUp.stop();
    const bool saved = m_window->grab().save(m_path, "PNG");
    if (saved)
        std::printf("%s\n", qPrintable(m_path));
    else
        std::fprintf(stderr, "telvane: cannot save the screenshot to %s\n", qPrintable(m_path));
    if (!failure.isEmpty())
        std::fprintf(stderr, "telvane: %s\n", qPrintable(failure));
    std::fflush(stdout);
    QCoreApplication::exit(saved && failure.isEmpty() ? 0 : 1);
}

} // namespace telvane
