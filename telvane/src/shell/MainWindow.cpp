// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/MainWindow.h"

#include "telvane/Addresses.h"
#include "telvane/AppIcon.h"
#include "telvane/ChannelList.h"
#include "telvane/ChannelListKeeper.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/OutsideOpener.h"
#include "telvane/PortalBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>

namespace telvane {

namespace {

const QString kTitle = QStringLiteral("Telvane网络电视");
const QString kNumberPrompt = QStringLiteral("请输入频道编号");
constexpr int kFullScreenAnswerMs = 300;
const QString kRefusedAddress = QStringLiteral("已阻止网页打开外部地址");
const QString kNowPlaying = QStringLiteral("正在播放：");

// Sizes below 0 (a client area lower than 45 pixels, a minimised window)
// are applied as 0.
void setLeft(QWidget* widget, int left) { widget->move(left, widget->y()); }
void setTop(QWidget* widget, int top) { widget->move(widget->x(), top); }
void setWidth(QWidget* widget, int width) { widget->resize(std::max(width, 0), widget->height()); }
void setHeight(QWidget* widget, int height) {
    widget->resize(widget->width(), std::max(height, 0));
}

qint32 channelValue(const QTreeWidgetItem* item) {
    return item ? item->data(0, kChannelValueRole).toInt() : 0;
}

// The channels of the tree (items with a value above 0), depth first: the
// order PageUp and PageDown go through.
QList<QTreeWidgetItem*> channelItems(const QTreeWidget* tree) {
    QList<QTreeWidgetItem*> channels;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        if (channelValue(item) > 0) channels.append(item);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    return channels;
}

// The first of the channels whose number the text is; -1 for none (also
// for text that is no number, such as the prompt).
qsizetype indexOfNumber(const QList<QTreeWidgetItem*>& channels, const QString& text) {
    bool isNumber = false;
    const qint32 number = text.toInt(&isNumber);
    if (!isNumber || number <= 0) return -1;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (channelValue(channels[i]) == number) return i;
    }
    return -1;
}

}  // namespace

MainWindow::MainWindow(const ShellConfig& config, const BrowserFactory& makeBrowser,
                       QWidget* parent)
    : QMainWindow(parent),
      m_config(config),
      m_trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable) {
    setWindowTitle(kTitle);
    setWindowIcon(appIcon());
    createControls(makeBrowser);
    createMenus();

    m_lists = new ChannelListKeeper(m_config, this);
    connectChannelLists();

    m_opener = new OutsideOpener(this);
    connect(m_opener, &OutsideOpener::failed, this,
            [this](const QUrl& address, const QString& reason) {
                showMessage(QMessageBox::Warning, QStringLiteral("无法用浏览器打开这个网页：%1。\n"
                                                                 "请在浏览器中打开这个地址：\n%2")
                                                      .arg(reason, address.toString()));
            });

    m_client->setMinimumSize(kDesign.minimumClientSize);
    m_startFrame = QRect(kDesign.startPosition, kDesign.startOuterSize);
    if (!m_config.windowSettingsPath.isEmpty()) restorePlacement();

    // Until the window is on screen its outer size is its size; the frame
    // is added once a window manager has drawn one (see eventFilter).
    move(m_startFrame.topLeft());
    setOuterSize(m_startFrame.size());
    m_browser->setAddress(QUrl(pageAddress(m_config.hosts, Page::Start)));
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls(const BrowserFactory& makeBrowser) {
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    // Created in this order, the tree and the bar lie above the 20 and 5
    // pixels by which the browser reaches under them.
    m_browser = makeBrowser(m_client);
    m_browser->setObjectName(QStringLiteral("PortalBrowser"));
    m_browser->setGeometry(kDesign.portalBrowser);
    connect(m_browser, &PortalBrowser::fullScreenChanged, this, &MainWindow::followPageFullScreen);
    connect(m_browser, &PortalBrowser::outsideAddressRequested, this,
            &MainWindow::openOutsideAddress);
    connect(m_browser, &PortalBrowser::outsideAddressRefused, this,
            &MainWindow::noteRefusedAddress);
    // A page that failed to load plays nothing.
    connect(m_browser, &PortalBrowser::loadFinished, this, [this](bool ok) {
        if (!ok) m_statusLabel->clear();
    });

    m_tree = new QTreeWidget(m_client);
    m_tree->setObjectName(QStringLiteral("ChannelTree"));
    m_tree->setGeometry(kDesign.channelTree);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &MainWindow::onTreeDoubleClicked);
    // Enter on a channel plays it, as a double-click does.
    m_tree->installEventFilter(this);

    m_bar = new QGroupBox(m_client);
    m_bar->setObjectName(QStringLiteral("PlayBar"));
    m_bar->setGeometry(kDesign.playBar);

    m_numberBox = new ChannelNumberBox(m_bar);
    m_numberBox->setObjectName(QStringLiteral("ChannelNumberBox"));
    m_numberBox->setGeometry(kDesign.channelNumberBox);
    m_numberBox->setText(kNumberPrompt);
    connect(m_numberBox, &QLineEdit::returnPressed, this, &MainWindow::playChannel);

    m_playButton = new QPushButton(QStringLiteral("播 放"), m_bar);
    m_playButton->setObjectName(QStringLiteral("PlayButton"));
    m_playButton->setGeometry(kDesign.playButton);
    connect(m_playButton, &QPushButton::clicked, this, &MainWindow::playChannel);

    // It shows channel names from the portal: plain text, never markup.
    m_statusLabel = new QLabel(m_bar);
    m_statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setText(QStringLiteral("版本：4.0"));
    m_statusLabel->setGeometry(kDesign.statusLabel);

    // A window manager that honours fullscreen has answered by then.
    m_fullScreenCheck.setSingleShot(true);
    m_fullScreenCheck.setInterval(kFullScreenAnswerMs);
    connect(&m_fullScreenCheck, &QTimer::timeout, this, &MainWindow::fillScreenUnlessFullScreen);

    // The keys of a television: the previous and next channel, and the
    // window's fullscreen. They work wherever the focus is in the window.
    auto addKey = [this](int key, auto slot) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    addKey(Qt::Key_PageUp, [this] { playNeighbourChannel(-1); });
    addKey(Qt::Key_PageDown, [this] { playNeighbourChannel(+1); });
    addKey(Qt::Key_F11, [this] { toggleWindowFullScreen(); });

    // Esc ends a page's fullscreen; it is live only then.
    m_leaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_leaveFullScreen->setEnabled(false);
    connect(m_leaveFullScreen, &QShortcut::activated, this,
            [this] { m_browser->leaveFullScreen(); });
}

void MainWindow::createMenus() {
    struct Entry {
        const char* text;
        int key;  // 0: no shortcut
        std::function<void()> run;
    };
    struct Menu {
        const char* title;
        std::vector<Entry> entries;
    };
    auto outside = [this](Page page) { return [this, page] { openOutside(page); }; };
    auto p2p = [this](Page page) { return [this, page] { openP2PPage(page); }; };

    const std::vector<Menu> menus = {
        {" 功能 ",
         {{"返回主页", Qt::Key_F6, [this] { goHome(); }},
          {"置顶窗口", 0, [this] { setOnTop(true); }},
          {"取消置顶", 0, [this] { setOnTop(false); }},
          {"刷新窗口", Qt::Key_F5, [this] { reloadPage(); }},
          {"精简模式", Qt::Key_F1, [this] { compactMode(); }},
          {"初始模式", Qt::Key_F2, [this] { initialMode(); }},
          {"隐藏列表", 0, [this] { hideList(); }},
          {"显示列表", 0, [this] { showList(); }},
          {"系统托盘", Qt::Key_F8, [this] { toTray(); }}}},
        {" 查询 ",
         {{"全部频道", 0, outside(Page::AllChannels)},
          {"频道搜索", 0, outside(Page::ChannelSearch)}}},
        {" 体育 ",
         {{"赛事直播", 0, outside(Page::LiveSports)},
          {"足球比分", 0, outside(Page::FootballScores)},
          {"篮球比分", 0, outside(Page::BasketballScores)}}},
        {" P2P聚合 ", {{"Quorvex", 0, p2p(Page::FirstP2P)}, {"Velmora", 0, p2p(Page::SecondP2P)}}},
        {" 在线更新",
         {{"同步列表", 0, [this] { syncChannelList(); }},
          {"版本更新", 0, outside(Page::VersionUpdate)}}},
        {" 帮助 ",
         {{"论坛反馈", 0, outside(Page::Forum)},
          {"插件下载", 0, outside(Page::PluginDownload)},
          {"联系我们", 0, outside(Page::Contact)}}},
    };

    for (const Menu& menu : menus) {
        QMenu* qmenu = menuBar()->addMenu(QString::fromUtf8(menu.title));
        for (const Entry& entry : menu.entries) {
            QAction* action = qmenu->addAction(QString::fromUtf8(entry.text));
            if (entry.key != 0) {
                // The window holds the keys too: they work while the menu
                // bar is hidden, as in the page's fullscreen.
                action->setShortcut(QKeySequence(entry.key));
                action->setShortcutContext(Qt::WindowShortcut);
                addAction(action);
            }
            connect(action, &QAction::triggered, this, entry.run);
        }
    }
}

void MainWindow::connectChannelLists() {
    connect(m_lists, &ChannelListKeeper::loaded, this, [this](const ChannelList& list) {
        list.fillTree(m_tree);
        emit channelListLoaded();
    });
    connect(m_lists, &ChannelListKeeper::warning, this,
            [this](const QString& text) { showMessage(QMessageBox::Warning, text); });
    connect(m_lists, &ChannelListKeeper::syncFinished, this, [this](bool ok) {
        if (ok) showMessage(QMessageBox::Information, QStringLiteral("恭喜！列表更新成功"));
        emit channelListSyncFinished(ok);
    });
    connect(m_lists, &ChannelListKeeper::syncAlreadyRunning, this, [this] {
        showMessage(QMessageBox::Information, QStringLiteral("正在同步列表，请等它完成。"));
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onTreeDoubleClicked();
            return true;
        }
    }
    if (watched == m_client && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        clientAreaResized(size.width(), size.height());
    }
    if (watched == windowHandle() && m_startSize != StartSize::Set) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)
            applyStartSizeOnceFramed(type == QEvent::Expose && windowHandle()->isExposed());
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_watchingWindow && windowHandle()) {
        m_watchingWindow = true;
        windowHandle()->installEventFilter(this);
    }
    if (m_restoreFullScreen) {
        m_restoreFullScreen = false;
        QTimer::singleShot(0, this, &MainWindow::toggleWindowFullScreen);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_config.windowSettingsPath.isEmpty()) {
        QDir().mkpath(QFileInfo(m_config.windowSettingsPath).absolutePath());
        saveWindow(m_config.windowSettingsPath, currentPlacement());
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::restorePlacement() {
    const std::optional<SavedWindow> saved = loadSavedWindow(m_config.windowSettingsPath);
    if (!saved) return;
    // The screens may have changed since: the whole window is fitted onto
    // one that is there, the primary screen first.
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen* other : QGuiApplication::screens()) {
        if (other != QGuiApplication::primaryScreen()) areas.append(other->availableGeometry());
    }
    // The frame is not known yet; the minimum counts the menu bar and a
    // small frame so that the play bar stays on screen.
    const QSize minimum = kDesign.minimumClientSize + QSize(0, menuBar()->sizeHint().height());
    m_startFrame = fitToScreens(saved->frame, areas, minimum);
    setPanels(saved->listShown, saved->barShown);
    if (saved->maximized) setWindowState(Qt::WindowMaximized);
    m_restoreFullScreen = saved->fullScreen;
}

SavedWindow MainWindow::currentPlacement() const {
    SavedWindow placement;
    // The place to come back to is the one before any fullscreen or
    // maximising.
    QRect client = normalGeometry();
    if (m_pageFullScreen && m_beforePageFullScreen.filledByHand)
        client = m_beforePageFullScreen.geometry;
    if (m_windowFullScreen && m_beforeWindowFullScreen.filledByHand)
        client = m_beforeWindowFullScreen.geometry;
    if (!client.isValid()) client = geometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    placement.frame = client.marginsAdded(frame);
    const Qt::WindowStates state =
        m_windowFullScreen ? m_beforeWindowFullScreen.state
                           : (m_pageFullScreen ? m_beforePageFullScreen.state : windowState());
    placement.maximized = state.testFlag(Qt::WindowMaximized);
    placement.fullScreen = m_windowFullScreen;
    placement.listShown = m_pageFullScreen ? m_listShownBeforeFullScreen : m_listShown;
    placement.barShown = m_pageFullScreen ? m_barShownBeforeFullScreen : m_barShown;
    return placement;
}

void MainWindow::applyStartSizeOnceFramed(bool exposed) {
    // A window manager draws its frame before the window is first exposed,
    // or, with some, a little later. The first expose sets the start size
    // with the frame known then; a frame that turns up later sets it again,
    // once. Without a window manager there is never a frame.
    const bool framed = !windowHandle()->frameMargins().isNull();
    // A window that comes back maximised or fullscreen has its size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        m_startSize = StartSize::Set;
        return;
    }
    if (m_startSize == StartSize::AwaitingExpose && exposed) {
        setOuterSize(m_startFrame.size());
        m_startSize = framed ? StartSize::Set : StartSize::AwaitingFrame;
    } else if (m_startSize == StartSize::AwaitingFrame && framed) {
        setOuterSize(m_startFrame.size());
        m_startSize = StartSize::Set;
    }
}

void MainWindow::clientAreaResized(int width, int height) {
    m_clientWidth = width;
    m_clientHeight = height;
    applyLayout();
}

void MainWindow::applyLayout() {
    const int w = m_clientWidth;
    const int h = m_clientHeight;
    if (m_pageFullScreen) {
        // The page's fullscreen shows all of the page: the browser does not
        // reach under a tree and a bar that are not there.
        m_browser->setGeometry(0, 0, std::max(w, 0), std::max(h, 0));
        return;
    }
    setWidth(m_bar, w);
    setLeft(m_browser, 0);
    setTop(m_browser, 0);
    setWidth(m_browser, w - shownTreeWidth() + kDesign.treeOverlap);
    setHeight(m_browser, h - shownBarHeight() + kDesign.barOverlap);
    setTop(m_bar, h - kDesign.barHeight);
    setLeft(m_tree, m_browser->x() + m_browser->width() - kDesign.treeOverlap);
    setTop(m_tree, m_browser->y());
    setHeight(m_tree, m_browser->height());
    setLeft(m_statusLabel, w - m_statusLabel->width() - kDesign.statusRightGap);
}

void MainWindow::setOuterSize(QSize size) {
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    resize(size.shrunkBy(frame));
}

// The mode's sizes take effect at once; the layout then places the rest.
void MainWindow::setPanels(bool listShown, bool barShown) {
    m_listShown = listShown;
    m_barShown = barShown;
    setWidth(m_tree, shownTreeWidth());
    setHeight(m_bar, shownBarHeight());
}

int MainWindow::shownTreeWidth() const { return m_listShown ? kDesign.treeWidth : 0; }

int MainWindow::shownBarHeight() const { return m_barShown ? kDesign.barHeight : 0; }

void MainWindow::initialMode() {
    setPanels(true, true);
    setOuterSize(kDesign.initialOuterSize);
    applyLayout();
}

void MainWindow::compactMode() {
    setPanels(false, false);
    applyLayout();
}

void MainWindow::hideList() {
    setPanels(false, m_barShown);
    applyLayout();
}

void MainWindow::showList() {
    setPanels(true, m_barShown);
    applyLayout();
}

void MainWindow::openP2PPage(Page page) {
    m_browser->setAddress(QUrl(pageAddress(m_config.hosts, page)));
    setPanels(false, false);
    applyLayout();
}

void MainWindow::followPageFullScreen(bool on) {
    if (on == m_pageFullScreen) return;
    m_pageFullScreen = on;
    m_leaveFullScreen->setEnabled(on);
    if (on) {
        // The browser takes the whole screen: no menu, tree or bar.
        m_beforePageFullScreen = {windowState(), geometry(), false};
        m_listShownBeforeFullScreen = m_listShown;
        m_barShownBeforeFullScreen = m_barShown;
        menuBar()->hide();
        setPanels(false, false);
        showFullScreen();
        m_fullScreenCheck.start();
    } else {
        menuBar()->show();
        setPanels(m_listShownBeforeFullScreen, m_barShownBeforeFullScreen);
        endFullScreen(m_beforePageFullScreen);
    }
    applyLayout();
}

void MainWindow::endFullScreen(BeforeFullScreen& before) {
    m_fullScreenCheck.stop();
    setWindowState(before.state);
    if (before.filledByHand) setGeometry(before.geometry);
    before.filledByHand = false;
}

void MainWindow::fillScreenUnlessFullScreen() {
    // Some window managers ignore the request for fullscreen: the window
    // then takes the screen's geometry itself, and gives it back on leaving.
    const QRect screenArea = screen()->geometry();
    if ((!m_pageFullScreen && !m_windowFullScreen) || geometry() == screenArea) return;
    (m_pageFullScreen ? m_beforePageFullScreen : m_beforeWindowFullScreen).filledByHand = true;
    setGeometry(screenArea);
}

void MainWindow::toggleWindowFullScreen() {
    // The page's fullscreen is the page's to end; F11 ends it too.
    if (m_pageFullScreen) {
        m_browser->leaveFullScreen();
        return;
    }
    m_windowFullScreen = !m_windowFullScreen;
    if (m_windowFullScreen) {
        m_beforeWindowFullScreen = {windowState(), geometry(), false};
        showFullScreen();
        m_fullScreenCheck.start();
    } else {
        endFullScreen(m_beforeWindowFullScreen);
    }
}

void MainWindow::toTray() {
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
        // The icon's menu: the window back, or the end of the program, as
        // closing the window is.
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("显示窗口"), this, &MainWindow::showFromTray);
        menu->addSeparator();
        menu->addAction(QStringLiteral("退出"), this, &MainWindow::quitFromTray);
        m_tray->setContextMenu(menu);
    }
    // One icon for the window: showing it again replaces it.
    m_tray->setIcon(windowIcon());
    m_tray->setToolTip(QStringLiteral("托盘图标"));
    m_tray->show();
    if (m_trayAvailable && m_trayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) return;
    showFromTray();
}

void MainWindow::showFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::quitFromTray() {
    // A hidden window's close does not end the program by itself.
    close();
    emit quitRequested();
    QCoreApplication::quit();
}

void MainWindow::goHome() { m_browser->setAddress(QUrl(pageAddress(m_config.hosts, Page::Home))); }

void MainWindow::setOnTop(bool onTop) {
    // Changing the flag re-creates the native window: only when it changes.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) show();
}

void MainWindow::reloadPage() { m_browser->reload(); }

void MainWindow::openOutside(Page page) {
    openOutsideAddress(QUrl(pageAddress(m_config.hosts, page)));
}

void MainWindow::openOutsideAddress(const QUrl& address) {
    // Only web pages go to the desktop: any other scheme would start
    // whatever program the desktop has for it.
    if (!isWebAddress(address)) {
        noteRefusedAddress(address);
        return;
    }
    // The address goes to the desktop's opener as one argument; no shell
    // ever sees it. When the desktop does not open it, a box says so.
    m_opener->open(address);
}

void MainWindow::noteRefusedAddress(const QUrl&) {
    // One quiet line however often a page tries: no message box to stack up.
    m_statusLabel->setText(kRefusedAddress);
}

void MainWindow::playChannel() {
    // The status line names what plays: the channel's name when the number
    // is in the list, else the number as typed (the prompt is no number).
    const QString text = m_numberBox->text();
    QString shown = text == kNumberPrompt ? QString() : text;
    const QList<QTreeWidgetItem*> channels = channelItems(m_tree);
    const qsizetype at = indexOfNumber(channels, text);
    if (at >= 0) shown = channels[at]->text(0);
    if (shown.isEmpty())
        m_statusLabel->clear();
    else
        m_statusLabel->setText(kNowPlaying + shown);
    openLivePage();
}

void MainWindow::openLivePage() {
    m_browser->setAddress(
        QUrl(liveAddress(m_config.hosts, m_numberBox->text()), QUrl::TolerantMode));
}

void MainWindow::onTreeDoubleClicked() { playTreeItem(m_tree->currentItem()); }

void MainWindow::playTreeItem(const QTreeWidgetItem* item) {
    const qint32 value = channelValue(item);
    if (value <= 0) {
        m_numberBox->setText(kNumberPrompt);
        m_statusLabel->clear();
        return;
    }
    // The name of the item chosen, also when another one has its number.
    m_statusLabel->setText(kNowPlaying + item->text(0));
    m_numberBox->setText(QString::number(value));
    openLivePage();
}

void MainWindow::playNeighbourChannel(int step) {
    const QList<QTreeWidgetItem*> channels = channelItems(m_tree);
    if (channels.isEmpty()) return;
    // From the channel chosen in the tree, else from the one whose number
    // the box holds; from before the first one without either.
    qsizetype at = channels.indexOf(m_tree->currentItem());
    if (at < 0) at = indexOfNumber(channels, m_numberBox->text());
    const qsizetype count = channels.size();
    const qsizetype next =
        at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
    m_tree->setCurrentItem(channels[next]);
    m_tree->scrollToItem(channels[next]);
    playTreeItem(channels[next]);
}

void MainWindow::loadChannelListAtStart() { m_lists->loadAtStart(); }

void MainWindow::syncChannelList() { m_lists->sync(); }

void MainWindow::showMessage(QMessageBox::Icon icon, const QString& text) {
    // The texts carry portal text (channel names, host answers): plain text only.
    QMessageBox box(icon, kTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

}  // namespace telvane
