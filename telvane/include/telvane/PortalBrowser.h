#pragma once

#include <QUrl>
#include <QWidget>

namespace telvane {

// The embedded web browser of the main window, reduced to what the shell
// uses: its address, and the end of each page load.
class PortalBrowser : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setAddress(const QUrl& address) = 0;
    virtual QUrl address() const = 0;

signals:
    void loadFinished(bool ok);
};

} // namespace telvane
