// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace telvane {

class WebPortalBrowser;
struct PageVideo;

// Saves a picture of the window once the portal page, or the browser's error
// page when the portal did not answer, has drawn, and, when the page carries
// a video, once that video plays and its picture moves on screen; then ends
// the program: 0 when the page shows (and its video plays), 1 when it failed
// to load, stayed blank or its video did not start (the picture is saved all
// the same, to look at).
class ScreenshotTaker : public QObject {
    Q_OBJECT
public:
    ScreenshotTaker(QWidget* window, WebPortalBrowser* browser, QString path,
                    QObject* parent = nullptr);

private:
    void poll();
    void checkVideo(const PageVideo& video);
    void save(const QString& failure);  // empty: the page shows

    QWidget* m_window;
    WebPortalBrowser* m_browser;
    QString m_path;
    QTimer m_poll;
    QTimer m_giveUp;
    int m_attempts = 0;
    QString m_failure;  // set when the load failed

    // Waiting for the video: from the first drawn page, and its last picture.
    bool m_askingPage = false;
    QElapsedTimer m_videoWait;
    QImage m_lastVideoPicture;
};

}  // namespace telvane
