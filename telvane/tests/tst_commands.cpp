// Menus, navigation, the play bar, the tree, on-top, the tray, the command
// line and the icon.
#include "FakeBrowser.h"

#include "telvane/AppIcon.h"
#include "telvane/ChannelList.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/CommandLine.h"
#include "telvane/MainWindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using telvane::MainWindow;

namespace {

telvane::ShellConfig testConfig()
{
    telvane::ShellConfig config;
    config.hosts = {QStringLiteral("portal.test:81"), QStringLiteral("sports.test:82"),
                    QStringLiteral("forum.test:83")};
    return config;
}

std::unique_ptr<MainWindow> makeWindow()
{
    return std::make_unique<MainWindow>(testConfig(), [](QWidget* parent) { return new FakeBrowser(parent); });
}

FakeBrowser* browserOf(const MainWindow& window)
{
    return static_cast<FakeBrowser*>(window.portalBrowser());
}

QAction* findEntry(const MainWindow& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* entry : menu->menu()->actions()) {
            if (entry->text() == text)
                return entry;
        }
    }
    return nullptr;
}

// A click first, then the double-click: that is what the tree needs to
// report itemDoubleClicked.
void doubleClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    const QPoint centre = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
}

// Counts how often a window is hidden: on-top changes that are not needed
// must not make it blink.
class HideCounter : public QObject {
public:
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT
public slots:
    void openOutside(const QUrl& url) { m_outside.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuBarMatchesTable();
    void entriesOpenTheirPages_data();
    void entriesOpenTheirPages();
    void startPageAndPlayChannel();
    void playTakesTheTextUnchanged_data();
    void playTakesTheTextUnchanged();
    void numberBox();
    void treeDoubleClick();
    void stayOnTopOnlyWhenNeeded();
    void trayKeepsOneIconAndRestores();
    void trayWithoutNotificationArea();
    void commandLine_data();
    void commandLine();
    void icon();

private:
    QList<QUrl> m_outside;
};

void CommandsTest::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openOutside");
}

void CommandsTest::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void CommandsTest::menuBarMatchesTable()
{
    const QList<QPair<QString, QStringList>> expected = {
        {" 功能 ", {"返回主页\tF6", "置顶窗口", "取消置顶", "刷新窗口\tF5", "精简模式\tF1", "初始模式\tF2",
                  "隐藏列表", "显示列表", "系统托盘\tF8"}},
        {" 查询 ", {"全部频道", "频道搜索"}},
        {" 体育 ", {"赛事直播", "足球比分", "篮球比分"}},
        {" P2P聚合 ", {"Quorvex", "Velmora"}},
        {" 在线更新", {"同步列表", "版本更新"}},
        {" 帮助 ", {"论坛反馈", "插件下载", "联系我们"}},
    };
    auto window = makeWindow();
    QList<QPair<QString, QStringList>> actual;
    for (QAction* menu : window->menuBar()->actions()) {
        QStringList entries;
        for (QAction* entry : menu->menu()->actions()) {
            QString text = entry->text();
            if (!entry->shortcut().isEmpty())
                text += QLatin1Char('\t') + entry->shortcut().toString();
            entries.append(text);
        }
        actual.append({menu->text(), entries});
    }
    QCOMPARE(actual, expected);
}

void CommandsTest::entriesOpenTheirPages_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("inBrowser");  // empty: nothing new in the browser
    QTest::addColumn<QString>("outside");    // empty: nothing handed outside

    QTest::newRow("home") << "返回主页" << "http://portal.test:81/Home/" << "";
    QTest::newRow("reload") << "刷新窗口" << "javascript:location.reload()" << "";
    QTest::newRow("first p2p") << "Quorvex" << "http://sports.test:82/iframe/qvx.html" << "";
    QTest::newRow("second p2p") << "Velmora" << "http://sports.test:82/iframe/velmora.html" << "";
    QTest::newRow("all channels") << "全部频道" << "" << "http://sports.test:82/channel.asp";
    QTest::newRow("search") << "频道搜索" << "" << "http://sports.test:82/admin/soso.asp";
    QTest::newRow("live sports") << "赛事直播" << "" << "http://sports.test:82/";
    QTest::newRow("football") << "足球比分" << "" << "http://sports.test:82/bf.asp";
    QTest::newRow("basketball") << "篮球比分" << "" << "http://sports.test:82/lqbf.asp";
    QTest::newRow("version update") << "版本更新" << "" << "http://portal.test:81/";
    QTest::newRow("forum") << "论坛反馈" << "" << "http://forum.test:83/";
    QTest::newRow("plug-ins") << "插件下载" << "" << "http://sports.test:82/soft.asp";
    QTest::newRow("contact") << "联系我们" << "" << "http://sports.test:82/cs.htm";
}

void CommandsTest::entriesOpenTheirPages()
{
    QFETCH(QString, entry);
    QFETCH(QString, inBrowser);
    QFETCH(QString, outside);

    auto window = makeWindow();
    FakeBrowser* browser = browserOf(*window);
    const qsizetype loadsBefore = browser->addresses.size();
    m_outside.clear();

    QAction* action = findEntry(*window, entry);
    QVERIFY(action);
    action->trigger();

    if (inBrowser.isEmpty()) {
        QCOMPARE(browser->addresses.size(), loadsBefore);
    } else {
        QCOMPARE(browser->addresses.size(), loadsBefore + 1);
        QCOMPARE(browser->address().toString(), inBrowser);
    }
    if (outside.isEmpty())
        QVERIFY(m_outside.isEmpty());
    else
        QCOMPARE(m_outside, QList<QUrl>{QUrl(outside)});
}

void CommandsTest::startPageAndPlayChannel()
{
    auto window = makeWindow();
    FakeBrowser* browser = browserOf(*window);
    QCOMPARE(browser->addresses, QList<QUrl>{QUrl("http://portal.test:81/Home")});

    window->channelNumberBox()->setText(QStringLiteral("1234"));
    QTest::mouseClick(window->playButton(), Qt::LeftButton);
    QCOMPARE(browser->address().toString(), QStringLiteral("http://sports.test:82/live.asp?id=1234"));
}

void CommandsTest::playTakesTheTextUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and letters") << " 12 ab ";
    QTest::newRow("chinese") << "请输入频道编号";
    QTest::newRow("looks like another host") << "1@evil.example/x";
    QTest::newRow("query and fragment") << "5&x=1#top";
}

void CommandsTest::playTakesTheTextUnchanged()
{
    QFETCH(QString, text);
    auto window = makeWindow();
    window->channelNumberBox()->setText(text);
    window->playChannel();

    const QUrl address = browserOf(*window)->address();
    QCOMPARE(address.host(), QStringLiteral("sports.test"));
    QCOMPARE(address.port(), 82);
    QCOMPARE(address.path(), QStringLiteral("/live.asp"));
    QCOMPARE(address.toString(QUrl::FullyDecoded).mid(QStringLiteral("http://sports.test:82/live.asp?id=").size()),
             text);
}

void CommandsTest::numberBox()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    telvane::ChannelNumberBox* box = window->channelNumberBox();

    // A left press empties the prompt; a right press leaves the text alone.
    QTest::mouseClick(box, Qt::RightButton);
    QCOMPARE(box->text(), QStringLiteral("请输入频道编号"));
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->text(), QString());

    // Enter in the empty box plays an empty id.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(browserOf(*window)->address().toString(), QStringLiteral("http://sports.test:82/live.asp?id="));

    QTest::keyClicks(box, QStringLiteral("77"));
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(browserOf(*window)->address().toString(), QStringLiteral("http://sports.test:82/live.asp?id=77"));
}

void CommandsTest::treeDoubleClick()
{
    auto window = makeWindow();
    const std::optional<telvane::ChannelList> list = telvane::ChannelList::parse(
        R"([{"name":"体育","id":0,"children":[{"name":"足球频道","id":123}]},{"name":"停播","id":-5}])", nullptr);
    QVERIFY(list);
    list->fillTree(window->channelTree());
    window->channelTree()->expandAll();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    FakeBrowser* browser = browserOf(*window);
    QTreeWidget* tree = window->channelTree();

    QTreeWidgetItem* channel = tree->topLevelItem(0)->child(0);
    doubleClickItem(tree, channel);
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("正在播放：足球频道"));
    QCOMPARE(window->channelNumberBox()->text(), QStringLiteral("123"));
    QCOMPARE(browser->address().toString(), QStringLiteral("http://sports.test:82/live.asp?id=123"));

    // A click into the box after the double-click empties it again.
    QTest::mouseClick(window->channelNumberBox(), Qt::LeftButton);
    QCOMPARE(window->channelNumberBox()->text(), QString());

    // Groups, with 0 or a negative value, only bring back the prompt.
    for (QTreeWidgetItem* group : {tree->topLevelItem(0), tree->topLevelItem(1)}) {
        window->statusLabel()->setText(QStringLiteral("正在播放：足球频道"));
        const qsizetype loads = browser->addresses.size();
        doubleClickItem(tree, group);
        QCOMPARE(window->channelNumberBox()->text(), QStringLiteral("请输入频道编号"));
        QCOMPARE(window->statusLabel()->text(), QString());
        QCOMPARE(browser->addresses.size(), loads);
    }
}

void CommandsTest::stayOnTopOnlyWhenNeeded()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    HideCounter counter;
    window->installEventFilter(&counter);

    window->cancelOnTop();  // not on top: nothing to do
    QCOMPARE(counter.hides, 0);

    window->stayOnTop();
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window->isVisible());
    const int hidesAfterFirst = counter.hides;
    window->stayOnTop();
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(counter.hides, hidesAfterFirst);

    window->cancelOnTop();
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window->isVisible());
}

void CommandsTest::trayKeepsOneIconAndRestores()
{
    auto window = makeWindow();
    window->setTrayAvailableCheck([] { return true; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    findEntry(*window, QStringLiteral("系统托盘"))->trigger();
    QVERIFY(!window->isVisible());
    window->show();
    window->toTray();
    QVERIFY(!window->isVisible());
    QCOMPARE(window->findChildren<QSystemTrayIcon*>().size(), 1);
    QSystemTrayIcon* tray = window->trayIcon();
    QVERIFY(tray->isVisible());
    QCOMPARE(tray->toolTip(), QStringLiteral("托盘图标"));
    QVERIFY(!tray->icon().isNull());

    for (auto ignored : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
        emit tray->activated(ignored);
        QVERIFY(!window->isVisible());
    }
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    QVERIFY(tray->isVisible());
}

void CommandsTest::trayWithoutNotificationArea()
{
    // With no tray to come back from, the window goes to the task bar instead.
    auto window = makeWindow();
    window->setTrayAvailableCheck([] { return false; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->toTray();
    QVERIFY(window->isVisible());
    QVERIFY(window->isMinimized());
}

void CommandsTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("hosts");  // portal, sports, forum; empty: an error

    const QStringList builtIn = {TELVANE_TEST_PORTAL_HOST, TELVANE_TEST_SPORTS_HOST, TELVANE_TEST_FORUM_HOST};
    QTest::newRow("built in") << QStringList{} << QStringList{} << builtIn;
    QTest::newRow("one host for all") << QStringList{"--host", "127.0.0.1:8080"} << QStringList{}
        << QStringList{"127.0.0.1:8080", "127.0.0.1:8080", "127.0.0.1:8080"};
    QTest::newRow("environment") << QStringList{} << QStringList{"TELVANE_HOST=a.test", "TELVANE_FORUM_HOST=f.test"}
        << QStringList{"a.test", "a.test", "f.test"};
    QTest::newRow("options win over environment")
        << QStringList{"--sports-host", "s.test:9"} << QStringList{"TELVANE_SPORTS_HOST=e.test"}
        << QStringList{builtIn[0], "s.test:9", builtIn[2]};
    QTest::newRow("path refused") << QStringList{"--host", "evil.test/x"} << QStringList{} << QStringList{};
    QTest::newRow("scheme refused") << QStringList{"--portal-host", "http://a.test"} << QStringList{} << QStringList{};
    QTest::newRow("user refused") << QStringList{} << QStringList{"TELVANE_HOST=me@a.test"} << QStringList{};
    QTest::newRow("port out of range") << QStringList{"--host", "a.test:70000"} << QStringList{} << QStringList{};
}

void CommandsTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, hosts);

    QProcessEnvironment env;
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    const telvane::CommandLine result = telvane::parseCommandLine(QStringList{"telvane"} + arguments, env);
    if (hosts.isEmpty()) {
        QCOMPARE(result.action, telvane::CommandLine::Action::Error);
        return;
    }
    QCOMPARE(result.action, telvane::CommandLine::Action::Run);
    QCOMPARE((QStringList{result.config.hosts.portal, result.config.hosts.sports, result.config.hosts.forum}), hosts);
}

void CommandsTest::icon()
{
    const QIcon icon = telvane::appIcon();
    QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    for (int size : telvane::kAppIconSizes) {
        const QImage image = telvane::appIconImage(size);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                      // transparent corner
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);      // opaque middle
    }
    auto window = makeWindow();
    QCOMPARE(window->windowIcon().availableSizes(), sizes);
}

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
