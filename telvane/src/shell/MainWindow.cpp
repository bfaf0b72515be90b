#include "telvane/MainWindow.h"

#include "telvane/AppIcon.h"
#include "telvane/ChannelList.h"
#include "telvane/ChannelListFetcher.h"
#include "telvane/ChannelListFile.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/PortalBrowser.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace telvane {

namespace {

const QString kTitle = QStringLiteral("Telvane网络电视");
const QString kNumberPrompt = QStringLiteral("请输入频道编号");

// Sizes below 0 (a client area lower than 45 pixels, a minimised window)
// are applied as 0.
void setLeft(QWidget* widget, int left) { widget->move(left, widget->y()); }
void setTop(QWidget* widget, int top) { widget->move(widget->x(), top); }
void setWidth(QWidget* widget, int width) { widget->resize(std::max(width, 0), widget->height()); }
void setHeight(QWidget* widget, int height) { widget->resize(widget->width(), std::max(height, 0)); }

} // namespace

MainWindow::MainWindow(const ShellConfig& config, const BrowserFactory& makeBrowser, QWidget* parent)
    : QMainWindow(parent), m_config(config), m_trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable)
{
    setWindowTitle(kTitle);
    setWindowIcon(appIcon());
    createControls(makeBrowser);
    createMenus();

    m_fetcher = new ChannelListFetcher(this);
    m_fetcher->setTimeoutMs(m_config.fetchTimeoutMs);
    connect(m_fetcher, &ChannelListFetcher::fetched, this, &MainWindow::onListFetched);
    connect(m_fetcher, &ChannelListFetcher::failed, this, &MainWindow::onListFetchFailed);

    move(50, 50);
    setOuterSize(kStartOuterWidth, kStartOuterHeight);
    m_browser->setAddress(QUrl(pageAddress(m_config.hosts, Page::Start)));
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls(const BrowserFactory& makeBrowser)
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    // Created in this order, the tree and the bar lie above the 20 and 5
    // pixels by which the browser reaches under them.
    m_browser = makeBrowser(m_client);
    m_browser->setObjectName(QStringLiteral("PortalBrowser"));
    m_browser->setGeometry(0, 0, 576, 368);

    m_tree = new QTreeWidget(m_client);
    m_tree->setObjectName(QStringLiteral("ChannelTree"));
    m_tree->setGeometry(556, 0, kTreeWidth, 368);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &MainWindow::onTreeDoubleClicked);

    m_bar = new QGroupBox(m_client);
    m_bar->setObjectName(QStringLiteral("PlayBar"));
    m_bar->setGeometry(0, 367, 786, kBarHeight);

    m_numberBox = new ChannelNumberBox(m_bar);
    m_numberBox->setObjectName(QStringLiteral("ChannelNumberBox"));
    m_numberBox->setGeometry(8, 13, 96, 27);
    m_numberBox->setText(kNumberPrompt);
    connect(m_numberBox, &QLineEdit::returnPressed, this, &MainWindow::playChannel);

    m_playButton = new QPushButton(QStringLiteral("播 放"), m_bar);
    m_playButton->setObjectName(QStringLiteral("PlayButton"));
    m_playButton->setGeometry(119, 13, 40, 27);
    connect(m_playButton, &QPushButton::clicked, this, &MainWindow::playChannel);

    m_statusLabel = new QLabel(QStringLiteral("版本：4.0"), m_bar);
    m_statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    m_statusLabel->setGeometry(504, 16, 254, 24);
}

void MainWindow::createMenus()
{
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
          {"置顶窗口", 0, [this] { stayOnTop(); }},
          {"取消置顶", 0, [this] { cancelOnTop(); }},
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
        {" P2P聚合 ",
         {{"Quorvex", 0, p2p(Page::FirstP2P)},
          {"Velmora", 0, p2p(Page::SecondP2P)}}},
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
            if (entry.key != 0)
                action->setShortcut(QKeySequence(entry.key));
            connect(action, &QAction::triggered, this, entry.run);
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_client && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        clientAreaResized(size.width(), size.height());
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The start size counts the frame, which is known only now.
    QTimer::singleShot(0, this, [this] { setOuterSize(kStartOuterWidth, kStartOuterHeight); });
}

void MainWindow::clientAreaResized(int width, int height)
{
    m_clientWidth = width;
    m_clientHeight = height;
    applyLayout();
}

void MainWindow::applyLayout()
{
    const int w = m_clientWidth;
    const int h = m_clientHeight;
    setWidth(m_bar, w);
    setLeft(m_browser, 0);
    setTop(m_browser, 0);
    setWidth(m_browser, w - m_tree->width() + kTreeOverlap);
    setHeight(m_browser, h - m_bar->height() + kBarOverlap);
    setTop(m_bar, h - kBarHeight);
    setLeft(m_tree, m_browser->x() + m_browser->width() - kTreeOverlap);
    setTop(m_tree, m_browser->y());
    setHeight(m_tree, m_browser->height());
    setLeft(m_statusLabel, w - m_statusLabel->width() - kStatusRightGap);
}

void MainWindow::setOuterSize(int width, int height)
{
    // The frame is known only once the window is shown; before that the
    // outer size and the window size are the same.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(width - frame.width(), height - frame.height());
}

void MainWindow::initialMode()
{
    setHeight(m_bar, kBarHeight);
    setWidth(m_tree, kTreeWidth);
    setOuterSize(kInitialOuterWidth, kInitialOuterHeight);
    applyLayout();
}

void MainWindow::compactMode()
{
    setHeight(m_bar, 0);
    setWidth(m_tree, 0);
    applyLayout();
}

void MainWindow::hideList()
{
    setWidth(m_tree, 0);
    applyLayout();
}

void MainWindow::showList()
{
    setWidth(m_tree, kTreeWidth);
    applyLayout();
}

void MainWindow::openP2PPage(Page page)
{
    m_browser->setAddress(QUrl(pageAddress(m_config.hosts, page)));
    setWidth(m_tree, 0);
    setHeight(m_bar, 0);
    applyLayout();
}

void MainWindow::toTray()
{
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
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

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::goHome()
{
    m_browser->setAddress(QUrl(pageAddress(m_config.hosts, Page::Home)));
}

void MainWindow::stayOnTop()
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible)
        show();
}

void MainWindow::cancelOnTop()
{
    if (!windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (visible)
        show();
}

void MainWindow::reloadPage()
{
    m_browser->setAddress(QUrl(QString::fromLatin1(kReloadAddress)));
}

void MainWindow::openOutside(Page page)
{
    // The address goes to the desktop's browser as one argument; no shell
    // ever sees it.
    QDesktopServices::openUrl(QUrl(pageAddress(m_config.hosts, page)));
}

void MainWindow::playChannel()
{
    m_browser->setAddress(QUrl(liveAddress(m_config.hosts, m_numberBox->text()), QUrl::TolerantMode));
}

void MainWindow::onTreeDoubleClicked()
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    const qint32 value = item ? item->data(0, kChannelValueRole).toInt() : 0;
    if (value <= 0) {
        m_numberBox->setText(kNumberPrompt);
        m_statusLabel->clear();
        return;
    }
    m_statusLabel->setText(QStringLiteral("正在播放：") + item->text(0));
    m_numberBox->setText(QString::number(value));
    playChannel();
}

QString MainWindow::channelListPath() const
{
    return m_config.channelListPath.isEmpty() ? defaultChannelListPath() : m_config.channelListPath;
}

void MainWindow::loadChannelListAtStart()
{
    const QString path = channelListPath();
    if (!QFile::exists(path)) {
        syncChannelList();
        return;
    }
    QByteArray bytes;
    QString error;
    std::optional<ChannelList> list;
    if (readChannelListFile(path, &bytes, &error))
        list = ChannelList::parse(bytes, &error);
    if (!list) {
        // The file stays as it is until a sync brings a good list.
        showMessage(QMessageBox::Warning,
                    QStringLiteral("频道列表文件无法载入：%1\n%2\n将从服务器同步列表。").arg(path, error));
        syncChannelList();
        return;
    }
    loadTree(*list);
}

void MainWindow::syncChannelList()
{
    m_fetcher->fetch(QUrl(pageAddress(m_config.hosts, Page::ChannelList)));
}

void MainWindow::onListFetched(const QByteArray& body)
{
    // The whole body is checked before the file or the tree is touched.
    QString error;
    const std::optional<ChannelList> list = ChannelList::parse(body, &error);
    if (!list) {
        onListFetchFailed(error);
        return;
    }
    const bool saved = writeChannelListFile(channelListPath(), body, &error);
    loadTree(*list);
    if (!saved) {
        showMessage(QMessageBox::Warning,
                    QStringLiteral("列表已载入，但未能保存：%1").arg(error));
        emit channelListSyncFinished(false);
        return;
    }
    showMessage(QMessageBox::Information, QStringLiteral("恭喜！列表更新成功"));
    emit channelListSyncFinished(true);
}

void MainWindow::onListFetchFailed(const QString& reason)
{
    showMessage(QMessageBox::Warning,
                QStringLiteral("列表更新失败：%1\n当前列表保持不变。").arg(reason));
    emit channelListSyncFinished(false);
}

void MainWindow::loadTree(const ChannelList& list)
{
    list.fillTree(m_tree);
    emit channelListLoaded();
}

void MainWindow::showMessage(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, kTitle, text, QMessageBox::Ok, this);
    box.exec();
}

} // namespace telvane
