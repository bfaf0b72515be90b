#pragma once

#include "telvane/Addresses.h"
#include "telvane/ShellConfig.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvane {

class ChannelList;
class ChannelListFetcher;
class ChannelNumberBox;
class PortalBrowser;

// The shell's one window: the portal browser, the channel tree, the play bar
// and the menu bar. Every handler runs to its end on the GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using BrowserFactory = std::function<PortalBrowser*(QWidget* parent)>;

    MainWindow(const ShellConfig& config, const BrowserFactory& makeBrowser, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Design sizes.
    static constexpr int kTreeWidth = 226;
    static constexpr int kBarHeight = 50;
    static constexpr int kTreeOverlap = 20;
    static constexpr int kBarOverlap = 5;
    static constexpr int kStatusRightGap = 30;
    static constexpr int kInitialOuterWidth = 768;
    static constexpr int kInitialOuterHeight = 470;
    static constexpr int kStartOuterWidth = 786;
    static constexpr int kStartOuterHeight = 470;

    PortalBrowser* portalBrowser() const { return m_browser; }
    QTreeWidget* channelTree() const { return m_tree; }
    QGroupBox* playBar() const { return m_bar; }
    ChannelNumberBox* channelNumberBox() const { return m_numberBox; }
    QPushButton* playButton() const { return m_playButton; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    int clientWidth() const { return m_clientWidth; }
    int clientHeight() const { return m_clientHeight; }
    const ShellConfig& config() const { return m_config; }

    // Tells whether the desktop has a notification area. Without one the
    // window is minimised instead of hidden, so that it can still come back.
    void setTrayAvailableCheck(std::function<bool()> check) { m_trayAvailable = std::move(check); }

public slots:
    void applyLayout();
    void clientAreaResized(int width, int height);

    void initialMode();
    void compactMode();
    void hideList();
    void showList();
    void openP2PPage(telvane::Page page);
    void toTray();

    void goHome();
    void stayOnTop();
    void cancelOnTop();
    void reloadPage();
    void openOutside(telvane::Page page);

    void playChannel();
    void loadChannelListAtStart();
    void syncChannelList();

signals:
    // After every load of the tree, from the file or from the portal.
    void channelListLoaded();
    // After each SyncChannelList, once its message box is closed.
    void channelListSyncFinished(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls(const BrowserFactory& makeBrowser);
    void createMenus();
    void setOuterSize(int width, int height);
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onTreeDoubleClicked();
    void onListFetched(const QByteArray& body);
    void onListFetchFailed(const QString& reason);
    void loadTree(const ChannelList& list);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    QString channelListPath() const;

    ShellConfig m_config;
    QWidget* m_client = nullptr;
    PortalBrowser* m_browser = nullptr;
    QTreeWidget* m_tree = nullptr;
    QGroupBox* m_bar = nullptr;
    ChannelNumberBox* m_numberBox = nullptr;
    QPushButton* m_playButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    ChannelListFetcher* m_fetcher = nullptr;
    std::function<bool()> m_trayAvailable;
    bool m_shownOnce = false;

    // The last known client size; 0 until the first size change.
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

} // namespace telvane
