// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ScreenshotTaker.h"

#include "telvane/WebPortalBrowser.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <cstdio>

namespace telvane {

namespace {

constexpr int kPollMs = 200;
constexpr int kBlankPolls = 25;
constexpr int kLoadSeconds = 60;
constexpr int kVideoStartSeconds = 20;

// The first frames after loadFinished may still be the bare background.
bool hasContent(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); y += 4) {
        for (int x = clipped.left(); x <= clipped.right(); x += 4) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 8) return true;
        }
    }
    return false;
}

// The upper part of the video: its controls, drawn over the lower part,
// change by themselves and prove nothing about the picture.
QRect pictureArea(const QRect& videoArea) {
    return QRect(videoArea.topLeft(), QSize(videoArea.width(), videoArea.height() * 2 / 3));
}

QString whyNotPlaying(const PageVideo& video) {
    if (video.readyState == 0) return QStringLiteral("nothing of it loaded");
    if (video.readyState == 1) return QStringLiteral("only its header loaded");
    if (!video.playing) return QStringLiteral("it stands at %1 s").arg(video.time, 0, 'f', 1);
    if (video.area.isEmpty()) return QStringLiteral("it plays out of view");
    return QStringLiteral("its picture does not move on screen");
}

}  // namespace

ScreenshotTaker::ScreenshotTaker(QWidget* window, WebPortalBrowser* browser, QString path,
                                 QObject* parent)
    : QObject(parent), m_window(window), m_browser(browser), m_path(std::move(path)) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ScreenshotTaker::poll);
    connect(m_browser, &PortalBrowser::loadFinished, this, [this](bool ok) {
        // The browser's error page draws after the failed load has ended:
        // the picture waits for it, and is kept to look at.
        if (!ok) m_failure = QStringLiteral("the portal page did not load");
        if (!m_poll.isActive()) m_poll.start();
    });
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this,
            [this] { save(QStringLiteral("the portal page never loaded")); });
    m_giveUp.start(kLoadSeconds * 1000);
}

void ScreenshotTaker::poll() {
    if (m_askingPage) {
        // A page whose renderer hangs or died never answers.
        if (m_videoWait.elapsed() >= (kVideoStartSeconds + 5) * 1000)
            save(QStringLiteral("the page stopped answering while its video was awaited"));
        return;
    }
    const QImage image = m_window->grab().toImage();
    const QRect browserArea(m_browser->mapTo(m_window, QPoint(0, 0)), m_browser->size());
    if (!hasContent(image, browserArea)) {
        if (++m_attempts >= kBlankPolls)
            save(m_failure.isEmpty()
                     ? QStringLiteral("the portal page stayed blank")
                     : m_failure + QStringLiteral(", and its error page stayed blank"));
        return;
    }
    if (!m_failure.isEmpty()) {
        save(m_failure);
        return;
    }
    // The page has drawn; a video on it has a time limit of its own.
    m_giveUp.stop();
    if (!m_videoWait.isValid()) m_videoWait.start();
    m_askingPage = true;
    m_browser->inspectVideo([this](const PageVideo& video) {
        m_askingPage = false;
        checkVideo(video);
    });
}

void ScreenshotTaker::checkVideo(const PageVideo& video) {
    if (!m_poll.isActive()) return;
    if (!video.present) {
        save({});
        return;
    }
    if (!video.error.isEmpty()) {
        save(QStringLiteral("the video on the page did not play: %1").arg(video.error));
        return;
    }
    if (video.playing && !video.area.isEmpty()) {
        // The clock running is not enough: the picture must be on screen
        // and change from one look to the next.
        const QRect area =
            pictureArea(video.area).translated(m_browser->mapTo(m_window, QPoint(0, 0)));
        const QImage picture = m_window->grab(area).toImage();
        if (!m_lastVideoPicture.isNull() && picture != m_lastVideoPicture &&
            hasContent(picture, picture.rect())) {
            save({});
            return;
        }
        m_lastVideoPicture = picture;
    }
    if (m_videoWait.elapsed() >= kVideoStartSeconds * 1000) {
        save(QStringLiteral("the video on the page did not start playing within %1 s: %2")
                 .arg(kVideoStartSeconds)
                 .arg(whyNotPlaying(video)));
    }
}

void ScreenshotTaker::save(const QString& failure) {
    m_poll.stop();
    m_giveUp.stop();
    const bool saved = m_window->grab().save(m_path, "PNG");
    if (saved)
        std::printf("%s\n", qPrintable(m_path));
    else
        std::fprintf(stderr, "telvane: cannot save the screenshot to %s\n", qPrintable(m_path));
    if (!failure.isEmpty()) std::fprintf(stderr, "telvane: %s\n", qPrintable(failure));
    std::fflush(stdout);
    QCoreApplication::exit(saved && failure.isEmpty() ? 0 : 1);
}

}  // namespace telvane
