#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace telvane {

class PortalBrowser;

// Saves a picture of the window once the portal page, or the browser's error
// page when the portal did not answer, has drawn, then ends the program: 0
// when the portal page shows, 1 when it failed to load or stayed blank (the
// picture is saved all the same, to look at).
class ScreenshotTaker : public QObject {
    Q_OBJECT
public:
    ScreenshotTaker(QWidget* window, PortalBrowser* browser, QString path, QObject* parent = nullptr);

private:
    void poll();
    void save(const QString& failure);  // empty: the page shows

    QWidget* m_window;
    PortalBrowser* m_browser;
    QString m_path;
    QTimer m_poll;
    QTimer m_giveUp;
    int m_attempts = 0;
    QString m_failure;  // set when the load failed
};

} // namespace telvane
