// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "telvane/Addresses.h"
#include "telvane/ShellConfig.h"
#include "telvane/WindowPlacement.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QShortcut;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvane {

class ChannelListKeeper;
class ChannelNumberBox;
class OutsideOpener;
class PortalBrowser;

// The window as designed: where it and each control start (left, top, width,
// height, relative to the parent) and the sizes the layout works with.
struct WindowDesign {
    int treeWidth = 226;      // the tree when the list is shown
    int barHeight = 50;       // the bar when shown, and its top's distance from the bottom
    int treeOverlap = 20;     // the browser reaches this far under the tree
    int barOverlap = 5;       // and this far under the bar
    int statusRightGap = 30;  // from the label's right edge to the client area's

    QPoint startPosition{50, 50};
    QSize startOuterSize{786, 470};
    // "初始模式" gives 768, not the 786 of the start: the size users of
    // the command have always got back.
    QSize initialOuterSize{768, 470};

    QRect portalBrowser{0, 0, 576, 368};
    QRect channelTree{556, 0, treeWidth, 368};
    QRect playBar{0, 367, 786, barHeight};
    QRect channelNumberBox{8, 13, 96, 27};
    QRect playButton{119, 13, 40, 27};
    QRect statusLabel{504, 16, 254, 24};

    // The smallest client area at which the play bar's controls stand
    // apart: the label (254 wide, 30 from the right edge) right of the
    // button (ending at 159), and some of the page above the bar.
    QSize minimumClientSize{460, 160};
};
inline constexpr WindowDesign kDesign{};

// The shell's one window: the portal browser, the channel tree, the play bar
// and the menu bar. Every handler runs to its end on the GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using BrowserFactory = std::function<PortalBrowser*(QWidget* parent)>;

    MainWindow(const ShellConfig& config, const BrowserFactory& makeBrowser,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    PortalBrowser* portalBrowser() const { return m_browser; }
    QTreeWidget* channelTree() const { return m_tree; }
    QGroupBox* playBar() const { return m_bar; }
    ChannelNumberBox* channelNumberBox() const { return m_numberBox; }
    QPushButton* playButton() const { return m_playButton; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    ChannelListKeeper* channelLists() const { return m_lists; }
    OutsideOpener* outsideOpener() const { return m_opener; }
    int clientWidth() const { return m_clientWidth; }
    int clientHeight() const { return m_clientHeight; }
    const ShellConfig& config() const { return m_config; }
    bool isPageFullScreen() const { return m_pageFullScreen; }
    bool isWindowFullScreen() const { return m_windowFullScreen; }
    // How the window stands now, as it is kept for the next start.
    SavedWindow currentPlacement() const;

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
    void showFromTray();
    // The tray menu's "退出": closes the window and ends the program.
    void quitFromTray();

    void goHome();
    void setOnTop(bool onTop);
    void reloadPage();
    void openOutside(telvane::Page page);
    // Hands a web page to the desktop's browser; any other address is refused.
    void openOutsideAddress(const QUrl& address);
    // Says in the status line that an address was not opened.
    void noteRefusedAddress(const QUrl& address);

    void playChannel();
    // PageUp (-1) and PageDown (+1): the channel before or after the one
    // playing, in the tree's order, round at the ends.
    void playNeighbourChannel(int step);
    // F11: the whole window fullscreen, menus, tree and bar included.
    void toggleWindowFullScreen();
    void loadChannelListAtStart();
    void syncChannelList();

signals:
    // After every load of the tree, from the file or from the portal.
    void channelListLoaded();
    // After each sync, once its message box is closed.
    void channelListSyncFinished(bool ok);
    // The tray menu asked for the end of the program.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls(const BrowserFactory& makeBrowser);
    void createMenus();
    void connectChannelLists();
    void setOuterSize(QSize size);
    void setPanels(bool listShown, bool barShown);
    int shownTreeWidth() const;
    int shownBarHeight() const;
    void restorePlacement();
    void applyStartSizeOnceFramed(bool exposed);
    void followPageFullScreen(bool on);
    void fillScreenUnlessFullScreen();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onTreeDoubleClicked();
    void playTreeItem(const QTreeWidgetItem* item);
    void openLivePage();
    void showMessage(QMessageBox::Icon icon, const QString& text);

    ShellConfig m_config;
    QWidget* m_client = nullptr;
    PortalBrowser* m_browser = nullptr;
    QTreeWidget* m_tree = nullptr;
    QGroupBox* m_bar = nullptr;
    ChannelNumberBox* m_numberBox = nullptr;
    QPushButton* m_playButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    ChannelListKeeper* m_lists = nullptr;
    OutsideOpener* m_opener = nullptr;
    QShortcut* m_leaveFullScreen = nullptr;
    std::function<bool()> m_trayAvailable;

    // The start size counts the window manager's frame, known only once the
    // window is on screen.
    enum class StartSize { AwaitingExpose, AwaitingFrame, Set };
    StartSize m_startSize = StartSize::AwaitingExpose;
    // Where the window starts: as designed, or as it was left.
    QRect m_startFrame;
    bool m_restoreFullScreen = false;
    bool m_watchingWindow = false;

    // The display mode: whether the channel list and the play bar are
    // shown. The mode commands set it; the tree's width and the bar's
    // height follow it, and the layout and the saved window read it.
    bool m_listShown = true;
    bool m_barShown = true;

    // The window as a fullscreen found it, to give back when it ends.
    struct BeforeFullScreen {
        Qt::WindowStates state;
        QRect geometry;
        // The window manager ignored the request: the window took the
        // screen's geometry itself.
        bool filledByHand = false;
    };
    void endFullScreen(BeforeFullScreen& before);

    // What the page's fullscreen covered up, to put back when it ends.
    bool m_pageFullScreen = false;
    BeforeFullScreen m_beforePageFullScreen;
    bool m_listShownBeforeFullScreen = true;
    bool m_barShownBeforeFullScreen = true;
    QTimer m_fullScreenCheck;

    // What the window's own fullscreen (F11) gives back when it ends.
    bool m_windowFullScreen = false;
    BeforeFullScreen m_beforeWindowFullScreen;

    // The last known client size; 0 until the first size change.
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

}  // namespace telvane
