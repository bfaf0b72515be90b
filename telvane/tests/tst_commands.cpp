// SPDX-License-Identifier: LGPL-2.1-or-later
// Menus and their keys, navigation, the play bar, the tree, on-top, the tray,
// the page's fullscreen, the command line and the icon.
#include "FakeBrowser.h"
#include "MessageCatcher.h"

#include "telvane/AppIcon.h"
#include "telvane/ChannelList.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/CommandLine.h"
#include "telvane/MainWindow.h"
#include "telvane/OutsideOpener.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using telvane::MainWindow;

namespace {

// Three different names and ports, so an address tells which of the three hosts a command used.
// Names ending in .test are reserved for testing and belong to no real site.
telvane::ShellConfig testConfig() {
    telvane::ShellConfig config;
    config.hosts = {QStringLiteral("portal.test:81"), QStringLiteral("sports.test:82"),
                    QStringLiteral("forum.test:83")};
    return config;
}

// The window comes back not yet shown. Tests that need real positions, focus or visibility must
// show it and wait for it first.
std::unique_ptr<MainWindow> makeWindow() {
    return std::make_unique<MainWindow>(testConfig(),
                                        [](QWidget* parent) { return new FakeBrowser(parent); });
}

// The cast is unchecked and holds because makeWindow() gives each window a FakeBrowser. A window
// made with another factory must not be passed in.
FakeBrowser* browserOf(const MainWindow& window) {
    return static_cast<FakeBrowser*>(window.portalBrowser());
}

// Compares the whole text, in the menus' direct entries and not in submenus, and returns null if
// nothing matches. Several callers trigger the result straight away, so a renamed entry has to be
// changed in those tests as well as in the table of menuBarMatchesTable.
QAction* findEntry(const MainWindow& window, const QString& text) {
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* entry : menu->menu()->actions()) {
            if (entry->text() == text) return entry;
        }
    }
    return nullptr;
}

// A click first, then the double-click: that is what the tree needs to
// report itemDoubleClicked.
void doubleClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    // An item outside the visible part has no usable rectangle, so it is scrolled into view before
    // its centre is taken. The clicks go to the viewport, because that is the widget that receives
    // the tree's mouse events.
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
    // Returning false passes the event on, so watching the window does not change how it behaves.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        return false;
    }
};

}  // namespace

// Each test makes its own window around a FakeBrowser and works it as a user would, by menu
// entries, keys and clicks. It then reads the outcome from the addresses the browser was given,
// the addresses handed outside, the status line and the sizes of the tree and the bar.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void menuBarMatchesTable();
    void entriesOpenTheirPages_data();
    void entriesOpenTheirPages();
    void functionKeys_data();
    void functionKeys();
    void outsidePageTheDesktopDidNotOpen_data();
    void outsidePageTheDesktopDidNotOpen();
    void onlyWebPagesGoOutside();
    void startPageAndPlayChannel();
    void playTakesTheTextUnchanged_data();
    void playTakesTheTextUnchanged();
    void numberBox();
    void treeDoubleClick();
    void keyboardPlays_data();
    void keyboardPlays();
    void statusClearsOnFailedPage();
    void windowFullScreenKey();
    void statusShowsNamesAsTheyAre_data();
    void statusShowsNamesAsTheyAre();
    void stayOnTopOnlyWhenNeeded();
    void trayKeepsOneIconAndRestores();
    void trayWithoutNotificationArea();
    void pageFullScreenAndBack();
    void commandLine_data();
    void commandLine();
    void helpNamesTheProgram();
    void optionsGoWhereTheyBelong();
    void icon();

private:
    // A window whose outside pages go to an opener that always succeeds,
    // and are recorded in m_outside.
    std::unique_ptr<MainWindow> makeCatchingWindow();

    // One test object serves all rows, so addresses from an earlier row would still be here. Tests
    // clear it after making their window.
    QList<QUrl> m_outside;
};

std::unique_ptr<MainWindow> CommandsTest::makeCatchingWindow() {
    auto window = makeWindow();
    // The program "true" ends at once with status 0 whatever it is given, so the opener reports
    // success and no real browser appears.
    window->outsideOpener()->setProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
    // Records the addresses in the order they were started. With this as context object the
    // connection ends with the test object, and it also ends with the window that owns the opener.
    connect(window->outsideOpener(), &telvane::OutsideOpener::started, this,
            [this](const QUrl& address) { m_outside.append(address); });
    return window;
}

void CommandsTest::menuBarMatchesTable() {
    // The blanks are part of the titles and are compared too: " 在线更新" has one in front and none
    // behind.
    const QList<QPair<QString, QStringList>> expected = {
        {" 功能 ",
         {"返回主页", "置顶窗口", "取消置顶", "刷新窗口", "精简模式", "初始模式", "隐藏列表",
          "显示列表", "系统托盘"}},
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
        // Takes the entries in menu order. A separator would appear here as an empty text, so the
        // table fixes the absence of separators as well.
        for (QAction* entry : menu->menu()->actions()) entries.append(entry->text());
        actual.append({menu->text(), entries});
    }
    QCOMPARE(actual, expected);
}

void CommandsTest::entriesOpenTheirPages_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("inBrowser");  // empty: nothing new in the browser
    QTest::addColumn<QString>("outside");    // empty: nothing handed outside

    // The trailing slash sets this address apart from the start page, which is "/Home" without
    // one, so the row cannot pass on the page already loaded.
    QTest::newRow("home") << "返回主页"
                          << "http://portal.test:81/Home/"
                          << "";
    QTest::newRow("first p2p") << "Quorvex"
                               << "http://sports.test:82/iframe/qvx.html"
                               << "";
    QTest::newRow("second p2p") << "Velmora"
                                << "http://sports.test:82/iframe/velmora.html"
                                << "";
    QTest::newRow("all channels") << "全部频道"
                                  << ""
                                  << "http://sports.test:82/channel.asp";
    QTest::newRow("search") << "频道搜索"
                            << ""
                            << "http://sports.test:82/admin/soso.asp";
    QTest::newRow("live sports") << "赛事直播"
                                 << ""
                                 << "http://sports.test:82/";
    QTest::newRow("football") << "足球比分"
                              << ""
                              << "http://sports.test:82/bf.asp";
    QTest::newRow("basketball") << "篮球比分"
                                << ""
                                << "http://sports.test:82/lqbf.asp";
    QTest::newRow("version update") << "版本更新"
                                    << ""
                                    << "http://portal.test:81/";
    QTest::newRow("forum") << "论坛反馈"
                           << ""
                           << "http://forum.test:83/";
    QTest::newRow("plug-ins") << "插件下载"
                              << ""
                              << "http://sports.test:82/soft.asp";
    QTest::newRow("contact") << "联系我们"
                             << ""
                             << "http://sports.test:82/cs.htm";
}

void CommandsTest::entriesOpenTheirPages() {
    QFETCH(QString, entry);
    QFETCH(QString, inBrowser);
    QFETCH(QString, outside);

    auto window = makeCatchingWindow();
    FakeBrowser* browser = browserOf(*window);
    // Making the window has already loaded the start page, so the test counts from here and not
    // from zero.
    const qsizetype loadsBefore = browser->addresses.size();
    m_outside.clear();

    QAction* action = findEntry(*window, entry);
    QVERIFY(action);
    // No event loop runs between this and the checks, so the address must have reached the browser
    // or the opener by the time trigger() returns.
    action->trigger();

    // The two outcomes exclude each other: an entry that opens in the window must hand nothing
    // outside, and one that goes outside must leave the browser's page alone.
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

void CommandsTest::functionKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("address");  // the browser's last address afterwards
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("treeWidth");
    QTest::addColumn<int>("barHeight");
    QTest::addColumn<bool>("visible");

    // The window starts in compact mode, so that F2 has something to undo.
    const QString start = "http://portal.test:81/Home";
    QTest::newRow("F6 home") << int(Qt::Key_F6) << "http://portal.test:81/Home/" << 0 << 0 << 0
                             << true;
    // Reloading is counted separately and loads no new address, so the start page stays and the
    // reload count goes from 0 to 1.
    QTest::newRow("F5 reload") << int(Qt::Key_F5) << start << 1 << 0 << 0 << true;
    QTest::newRow("F1 compact") << int(Qt::Key_F1) << start << 0 << 0 << 0 << true;
    // Leaves compact mode: the tree goes from 0 back to 226 wide and the bar from 0 to 50 high.
    QTest::newRow("F2 initial") << int(Qt::Key_F2) << start << 0 << 226 << 50 << true;
    QTest::newRow("F8 tray") << int(Qt::Key_F8) << start << 0 << 0 << 0 << false;
    // A key with no command. Its row holds the untouched values of compact mode, which the other
    // rows can be read against.
    QTest::newRow("F3 nothing") << int(Qt::Key_F3) << start << 0 << 0 << 0 << true;
}

void CommandsTest::functionKeys() {
    QFETCH(int, key);
    auto window = makeWindow();
    // Answers for the desktop, so F8 hides the window even where the tests run without a
    // notification area.
    window->setTrayAvailableCheck([] { return true; });
    window->show();
    window->activateWindow();
    // Shortcuts work in the active window alone, so a key sent too early would do nothing and most
    // rows would fail.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->compactMode();
    // The focus is in a text field on purpose: the keys have to work while the user is typing a
    // number, and also when compact mode has folded the bar away.
    window->channelNumberBox()->setFocus();

    QTest::keyClick(window->channelNumberBox(), Qt::Key(key));

    const FakeBrowser* browser = browserOf(*window);
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(browser->address().toString(), "address");
    QTEST(browser->reloads, "reloads");
    QTEST(window->channelTree()->width(), "treeWidth");
    QTEST(window->playBar()->height(), "barHeight");
    QTEST(window->isVisible(), "visible");
}

void CommandsTest::outsidePageTheDesktopDidNotOpen_data() {
    QTest::addColumn<QString>("opener");  // a shell script's body; empty: no opener at all
    QTest::addColumn<bool>("box");

    QTest::newRow("no opener") << "" << true;
    // xdg-open's status when no browser is set up for the address.
    QTest::newRow("no browser for it") << "exit 3" << true;
    // The shell kills itself, so the opener ends by a signal and has no exit status of its own.
    // That must count as a failure just like a status other than 0.
    QTest::newRow("opener killed") << "kill -9 $$" << true;
    QTest::newRow("opened") << "exit 0" << false;
    // A browser that stays in front keeps the opener running.
    QTest::newRow("browser stays in front") << "sleep 1; exit 3" << false;
}

void CommandsTest::outsidePageTheDesktopDidNotOpen() {
    QFETCH(QString, opener);
    QFETCH(bool, box);

    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("opener"));
    if (!opener.isEmpty()) {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + opener.toUtf8() + "\n");
        // Closed before it is run, so that the whole script is on disk and no longer open for
        // writing when the system starts it.
        file.close();
        // The execute permission is what lets the system start the script; without it each row
        // would look like an opener that cannot run.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    MessageCatcher messages;
    auto window = makeWindow();
    telvane::OutsideOpener* outside = window->outsideOpener();
    // An empty program stands for a desktop without any opener.
    outside->setProgram(opener.isEmpty() ? QString() : script);
    // How long a failing opener is still taken seriously. "exit 3" ends within the 300 ms and
    // brings a warning; "sleep 1; exit 3" ends after about 1000 ms, when the page counts as
    // opened, so its late status brings none.
    outside->setPatienceMs(300);
    QSignalSpy failed(outside, &telvane::OutsideOpener::failed);
    findEntry(*window, QStringLiteral("论坛反馈"))->trigger();

    // The window goes on meanwhile; the outcome comes when the opener ends.
    QTRY_VERIFY_WITH_TIMEOUT(outside->findChildren<QProcess*>().isEmpty(), 5000);
    // Lets events still in the queue run, so a late message would be caught before the counts are
    // taken.
    QCoreApplication::processEvents();
    QCOMPARE(failed.size(), box ? 1 : 0);
    // The signal and the message box go together: one of each on failure, none of either when the
    // page was opened.
    QCOMPARE(messages.messages.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(messages.messages.first().icon, QMessageBox::Warning);
        QVERIFY(messages.messages.first().plainText);
        // The warning has to name the address, so that the user can open it by hand.
        QVERIFY2(messages.messages.first().text.contains(QStringLiteral("http://forum.test:83/")),
                 qPrintable(messages.messages.first().text));
    }
}

void CommandsTest::onlyWebPagesGoOutside() {
    // Any other scheme would start whatever program the desktop has for it.
    MessageCatcher messages;
    auto window = makeCatchingWindow();
    m_outside.clear();
    for (const char* address :
         {"smb://x.test/share", "ftp://x.test/f", "foo:bar", "data:text/plain,x",
          "file:///etc/passwd", "http://x.test/a", "https://x.test/b"})
        window->openOutsideAddress(QUrl(QString::fromLatin1(address)));

    // Seven addresses went in, and just the two web addresses come out, in the order they were
    // given. The schemes are let through by name; the others are not listed one by one.
    QCOMPARE(m_outside, (QList<QUrl>{QUrl("http://x.test/a"), QUrl("https://x.test/b")}));
    // Refused quietly: one line in the status line, no message box.
    QVERIFY(messages.messages.isEmpty());
    // The two web addresses were opened after the refused ones, and the notice is still there:
    // opening a page outside does not wipe it.
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("已阻止网页打开外部地址"));
}

void CommandsTest::startPageAndPlayChannel() {
    auto window = makeWindow();
    FakeBrowser* browser = browserOf(*window);
    // Exactly one load, made while the window was being built: the start page does not wait for
    // the window to be shown.
    QCOMPARE(browser->addresses, QList<QUrl>{QUrl("http://portal.test:81/Home")});

    window->channelNumberBox()->setText(QStringLiteral("1234"));
    QTest::mouseClick(window->playButton(), Qt::LeftButton);
    QCOMPARE(browser->address().toString(),
             QStringLiteral("http://sports.test:82/live.asp?id=1234"));
}

void CommandsTest::playTakesTheTextUnchanged_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and letters") << " 12 ab ";
    // This is the prompt the box shows before anything is typed. It gets no special treatment when
    // it comes to the address.
    QTest::newRow("chinese") << "请输入频道编号";
    // The "@" and "/" would name a user and another host if they stood near the front of an
    // address. The host, port and path checks show that they stay inside the id.
    QTest::newRow("looks like another host") << "1@evil.example/x";
    // Both "&" and "#" have a meaning in an address, yet the whole text has to arrive as the id.
    QTest::newRow("query and fragment") << "5&x=1#top";
}

void CommandsTest::playTakesTheTextUnchanged() {
    QFETCH(QString, text);
    auto window = makeWindow();
    window->channelNumberBox()->setText(text);
    window->playChannel();

    const QUrl address = browserOf(*window)->address();
    QCOMPARE(address.host(), QStringLiteral("sports.test"));
    QCOMPARE(address.port(), 82);
    QCOMPARE(address.path(), QStringLiteral("/live.asp"));
    // Decodes the address and cuts off its fixed beginning; what is left must be the typed text to
    // the letter. For " 12 ab " that includes the blanks at both ends.
    QCOMPARE(address.toString(QUrl::FullyDecoded)
                 .mid(QStringLiteral("http://sports.test:82/live.asp?id=").size()),
             text);
}

void CommandsTest::numberBox() {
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
    // An empty box is not refused: the live page opens with nothing after "id=".
    QCOMPARE(browserOf(*window)->address().toString(),
             QStringLiteral("http://sports.test:82/live.asp?id="));

    // Typed without clearing the box first. The result "77" shows that playing the empty id did
    // not put the prompt back.
    QTest::keyClicks(box, QStringLiteral("77"));
    // Key_Enter is the key on the number pad and Key_Return the one on the main keyboard. Qt
    // reports them separately, so both need a check.
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(browserOf(*window)->address().toString(),
             QStringLiteral("http://sports.test:82/live.asp?id=77"));
}

void CommandsTest::keyboardPlays_data() {
    QTest::addColumn<QString>("chosen");  // the tree's current item, or "box:TEXT"
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("id");  // the live page's id afterwards; empty: none opened
    QTest::addColumn<QString>("status");

    // The key column is declared as int, and a row's values must match the column's type exactly,
    // so the Qt::Key values are turned into int first.
    const int enter = Qt::Key_Enter;
    const int ret = Qt::Key_Return;
    const int up = Qt::Key_PageUp;
    const int down = Qt::Key_PageDown;
    QTest::newRow("Return on a channel") << "乙台" << ret << "102"
                                         << "正在播放：乙台";
    QTest::newRow("Enter on a channel") << "丙台" << enter << "7"
                                        << "正在播放：丙台";
    // A group has id 0 and cannot be played: no page is opened and the status line stays empty.
    QTest::newRow("Return on a group") << "分组" << ret << ""
                                       << "";
    // The channels run in tree order, 101, 102, 7, with the group left out. PageDown and PageUp
    // step through that row and not through the ids by size.
    QTest::newRow("PageDown: the next channel") << "甲台" << down << "102"
                                                << "正在播放：乙台";
    QTest::newRow("PageDown past a group") << "乙台" << down << "7"
                                           << "正在播放：丙台";
    // After the last channel comes the first, 101. The group that stands above it in the tree is
    // skipped.
    QTest::newRow("PageDown round the end") << "丙台" << down << "101"
                                            << "正在播放：甲台";
    QTest::newRow("PageUp round the start") << "甲台" << up << "7"
                                            << "正在播放：丙台";
    // With no item chosen in the tree, the number in the box says where to step from: 102 is the
    // second channel, so one step back is 101.
    QTest::newRow("PageUp from the number in the box") << "box:102" << up << "101"
                                                       << "正在播放：甲台";
    QTest::newRow("PageDown with nothing chosen") << "box:" << down << "101"
                                                  << "正在播放：甲台";
    // A number that belongs to a listed channel is shown by the channel's name; one that does not,
    // like 555 below, is shown as the number.
    QTest::newRow("number in the list: its name") << "box:7" << ret << "7"
                                                  << "正在播放：丙台";
    QTest::newRow("number not in the list: the number") << "box:555" << ret << "555"
                                                        << "正在播放：555";
    // The prompt goes into the address as it stands, but it is neither a name nor a number, so the
    // status line must not claim that it is playing.
    QTest::newRow("the prompt: nothing named") << "box:请输入频道编号" << ret << "请输入频道编号"
                                               << "";
}

void CommandsTest::keyboardPlays() {
    QFETCH(QString, chosen);
    QFETCH(int, key);
    QFETCH(QString, id);
    QFETCH(QString, status);

    auto window = makeWindow();
    const std::optional<telvane::ChannelList> list = telvane::ChannelList::parse(
        R"([{"name":"分组","id":0,"children":[{"name":"甲台","id":101},{"name":"乙台","id":102}]},)"
        R"({"name":"丙台","id":7}])",
        nullptr);
    QVERIFY(list);
    QTreeWidget* tree = window->channelTree();
    list->fillTree(tree);
    tree->expandAll();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Starts from an empty line, so the rows that expect no text check what the key did and not
    // what was there before.
    window->statusLabel()->clear();
    FakeBrowser* browser = browserOf(*window);
    const qsizetype loads = browser->addresses.size();

    QWidget* focus = tree;
    if (chosen.startsWith(QLatin1String("box:"))) {
        // An item left chosen in the tree could decide what is played; without one, the box has
        // to.
        tree->setCurrentItem(nullptr);
        // Drops the four characters of "box:". The bare "box:" leaves an empty text, which is the
        // row with nothing chosen.
        window->channelNumberBox()->setText(chosen.mid(4));
        focus = window->channelNumberBox();
    } else {
        // The search covers all levels and compares the whole name. Each name occurs once in the
        // list, so the size check catches a misspelt row.
        const QList<QTreeWidgetItem*> found = tree->findItems(chosen, Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        tree->setCurrentItem(found.first());
    }
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key(key));

    if (id.isEmpty()) {
        QCOMPARE(browser->addresses.size(), loads);
    } else {
        QCOMPARE(browser->addresses.size(), loads + 1);
        // toString() leaves Chinese characters readable, so the row with the prompt can be
        // compared directly and needs no percent codes.
        QCOMPARE(browser->address().toString(),
                 QStringLiteral("http://sports.test:82/live.asp?id=") + id);
    }
    QCOMPARE(window->statusLabel()->text(), status);
}

void CommandsTest::statusClearsOnFailedPage() {
    auto window = makeWindow();
    window->channelNumberBox()->setText(QStringLiteral("42"));
    window->playChannel();
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("正在播放：42"));
    // The signal is sent by the test in the page's place. A page that loaded well leaves the text
    // alone; a failed one clears it, since nothing is playing then.
    emit browserOf(*window)->loadFinished(true);
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("正在播放：42"));
    emit browserOf(*window)->loadFinished(false);
    QCOMPARE(window->statusLabel()->text(), QString());
}

void CommandsTest::windowFullScreenKey() {
    auto window = makeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QRect before = window->geometry();
    QTest::keyClick(window->channelNumberBox(), Qt::Key_F11);
    // The window keeps its own record of fullscreen besides Qt's window state. Both are checked,
    // here and after leaving, so that they cannot drift apart.
    QVERIFY(window->isWindowFullScreen());
    QVERIFY(window->windowState().testFlag(Qt::WindowFullScreen));
    // The menus, the tree and the bar stay: only the page hides them.
    QVERIFY(window->menuBar()->isVisible());
    QCOMPARE(window->channelTree()->width(), 226);
    QTest::keyClick(window->channelNumberBox(), Qt::Key_F11);
    QVERIFY(!window->isWindowFullScreen());
    QVERIFY(!window->windowState().testFlag(Qt::WindowFullScreen));
    // The window system may give the old place and size back a little later, so this waits for
    // them and does not look just once.
    QTRY_COMPARE(window->geometry(), before);
}

void CommandsTest::treeDoubleClick() {
    auto window = makeWindow();
    // One channel inside a group and one top-level item with a negative id. The parser accepts -5,
    // so it is the window that has to treat it as not playable.
    const std::optional<telvane::ChannelList> list = telvane::ChannelList::parse(
        R"([{"name":"体育","id":0,"children":[{"name":"足球频道","id":123}]},{"name":"停播","id":-5}])",
        nullptr);
    QVERIFY(list);
    list->fillTree(window->channelTree());
    // A child of a folded group has no place on the screen, and the double-click on the channel
    // would miss it.
    window->channelTree()->expandAll();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    FakeBrowser* browser = browserOf(*window);
    QTreeWidget* tree = window->channelTree();

    QTreeWidgetItem* channel = tree->topLevelItem(0)->child(0);
    doubleClickItem(tree, channel);
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("正在播放：足球频道"));
    QCOMPARE(window->channelNumberBox()->text(), QStringLiteral("123"));
    QCOMPARE(browser->address().toString(),
             QStringLiteral("http://sports.test:82/live.asp?id=123"));

    // A click into the box after the double-click empties it again.
    QTest::mouseClick(window->channelNumberBox(), Qt::LeftButton);
    QCOMPARE(window->channelNumberBox()->text(), QString());

    // Groups, with 0 or a negative value, only bring back the prompt.
    for (QTreeWidgetItem* group : {tree->topLevelItem(0), tree->topLevelItem(1)}) {
        // Puts the status text back for each round. The first group clears it, and without this
        // the second round would find it empty already.
        window->statusLabel()->setText(QStringLiteral("正在播放：足球频道"));
        const qsizetype loads = browser->addresses.size();
        // A double-click may fold a group and move the items below it. doubleClickItem() looks up
        // the position each time, so the second item is still hit.
        doubleClickItem(tree, group);
        QCOMPARE(window->channelNumberBox()->text(), QStringLiteral("请输入频道编号"));
        QCOMPARE(window->statusLabel()->text(), QString());
        QCOMPARE(browser->addresses.size(), loads);
    }
}

void CommandsTest::statusShowsNamesAsTheyAre_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("markup and image") << "<b>x</b><img src=\"/etc/hostname\">";
    // Already escaped text: read as markup it would turn into "a<b>", 4 characters in place of 10.
    // The name must not be decoded even once.
    QTest::newRow("entity") << "a&lt;b&gt;";
    QTest::newRow("line break tag") << "上<br>下";
}

void CommandsTest::statusShowsNamesAsTheyAre() {
    QFETCH(QString, name);
    auto window = makeWindow();
    // Built through Qt's JSON classes so that the quotes in a name are escaped properly. The id is
    // above 0, so the item counts as a channel and the double-click plays it.
    const QJsonArray list{QJsonObject{{"name", name}, {"id", 9}}};
    telvane::ChannelList::parse(QJsonDocument(list).toJson(), nullptr)
        ->fillTree(window->channelTree());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTreeWidget* tree = window->channelTree();
    doubleClickItem(tree, tree->topLevelItem(0));

    // Shown as plain text the label needs the width of every character of
    // the name; read as markup it would need far less.
    const QLabel* label = window->statusLabel();
    const QString shown = QStringLiteral("正在播放：") + name;
    QCOMPARE(label->text(), shown);
    // text() returns the same string however the label draws it, so comparing the text cannot
    // settle the question. The width the label asks for does depend on how the text is read.
    QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(shown),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(label->sizeHint().width())
                            .arg(label->fontMetrics().horizontalAdvance(shown))));
}

void CommandsTest::stayOnTopOnlyWhenNeeded() {
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    HideCounter counter;
    // Installed after the window is shown, so the count starts at 0 with the window on screen. The
    // counter is destroyed before the window, and Qt then drops the filter by itself.
    window->installEventFilter(&counter);

    window->setOnTop(false);  // not on top: nothing to do
    QCOMPARE(counter.hides, 0);

    findEntry(*window, QStringLiteral("置顶窗口"))->trigger();
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a visible window when its flags change, so setOnTop() has to show it again. Without
    // that, the window would vanish when put on top.
    QVERIFY(window->isVisible());
    // How often the first change hides the window is not fixed here. What counts is that asking
    // for the same state again adds nothing to it.
    const int hidesAfterFirst = counter.hides;
    findEntry(*window, QStringLiteral("置顶窗口"))->trigger();
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(counter.hides, hidesAfterFirst);

    findEntry(*window, QStringLiteral("取消置顶"))->trigger();
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window->isVisible());
}

void CommandsTest::trayKeepsOneIconAndRestores() {
    auto window = makeWindow();
    window->setTrayAvailableCheck([] { return true; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    findEntry(*window, QStringLiteral("系统托盘"))->trigger();
    QVERIFY(!window->isVisible());
    // Goes to the tray a second time: the icon made the first time has to be used again, or there
    // would be two.
    window->show();
    window->toTray();
    QVERIFY(!window->isVisible());
    QCOMPARE(window->findChildren<QSystemTrayIcon*>().size(), 1);
    QSystemTrayIcon* tray = window->trayIcon();
    QVERIFY(tray->isVisible());
    QCOMPARE(tray->toolTip(), QStringLiteral("托盘图标"));
    QVERIFY(!tray->icon().isNull());

    // Its menu brings the window back, or ends the program.
    QVERIFY(tray->contextMenu());
    QList<QAction*> entries = tray->contextMenu()->actions();
    // Separators are left out, so the check fixes the two commands and their order but not how the
    // menu is divided.
    entries.removeIf([](const QAction* entry) { return entry->isSeparator(); });
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->text(), QStringLiteral("显示窗口"));
    QCOMPARE(entries[1]->text(), QStringLiteral("退出"));
    entries[0]->trigger();
    QVERIFY(window->isVisible());
    window->toTray();
    QVERIFY(!window->isVisible());
    // The entry asks for the end by a signal and does not quit on its own, which lets the test see
    // the request and go on. The window stays hidden meanwhile.
    QSignalSpy quit(window.get(), &MainWindow::quitRequested);
    entries[1]->trigger();
    QCOMPARE(quit.size(), 1);
    QVERIFY(!window->isVisible());
    // Shows the window and sends it to the tray once more, so that the clicks below start from a
    // window that is known to be hidden.
    window->show();
    window->toTray();

    // These must not bring the window back. A right click in particular just opens the menu.
    for (auto ignored :
         {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
        emit tray->activated(ignored);
        QVERIFY(!window->isVisible());
    }
    // Trigger is the plain click. It restores the window, and the icon stays for the next time.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    QVERIFY(tray->isVisible());
}

void CommandsTest::trayWithoutNotificationArea() {
    // With no tray to come back from, the window goes to the task bar instead.
    auto window = makeWindow();
    window->setTrayAvailableCheck([] { return false; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->toTray();
    // Qt still calls a minimized window visible, so the two checks together mean minimized and not
    // hidden.
    QVERIFY(window->isVisible());
    QVERIFY(window->isMinimized());
}

void CommandsTest::pageFullScreenAndBack() {
    auto window = makeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->hideList();  // the mode to come back to: no list, the bar shown
    // Taken after hideList(), so that it is the geometry of the very mode the window has to return
    // to.
    const QRect normalGeometry = window->geometry();

    // Sent as the page would send it. The window reacts to the browser's signal, so no real page
    // is needed.
    emit window->portalBrowser()->fullScreenChanged(true);
    QTRY_VERIFY(window->isFullScreen());
    QVERIFY(window->menuBar()->isHidden());
    QTRY_COMPARE(window->clientWidth(), window->width());
    // The page fills the client area exactly: nothing of it past the screen.
    QCOMPARE(window->portalBrowser()->geometry(),
             QRect(0, 0, window->clientWidth(), window->clientHeight()));
    // The height is 0, so the page can have the whole area. The old height comes back with the old
    // mode further down.
    QCOMPARE(window->playBar()->height(), 0);

    // Esc leaves, through the page, as the page itself would.
    QSignalSpy left(window->portalBrowser(), &telvane::PortalBrowser::fullScreenChanged);
    // The key goes to the browser and not to the window. One signal with false must follow, and
    // the window leaves fullscreen because of that signal.
    QTest::keyClick(window->portalBrowser(), Qt::Key_Escape);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().first().toBool(), false);
    QTRY_VERIFY(!window->isFullScreen());
    QVERIFY(!window->menuBar()->isHidden());
    // The list was hidden before, so it has to stay hidden: leaving fullscreen restores the former
    // mode and not the initial one with its tree 226 wide.
    QCOMPARE(window->channelTree()->width(), 0);
    QCOMPARE(window->playBar()->height(), 50);
    QTRY_COMPARE(window->geometry(), normalGeometry);

    // Esc means nothing once the page is back in the window.
    QTest::keyClick(window->portalBrowser(), Qt::Key_Escape);
    // The count is still that of the first Esc, so the second press sent no further signal.
    QCOMPARE(left.size(), 1);
}

void CommandsTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("hosts");  // portal, sports, forum; empty: an error

    // The defaults are set when the tests are built, so the rows compare with the same macros and
    // not with fixed names.
    const QStringList builtIn = {TELVANE_TEST_PORTAL_HOST, TELVANE_TEST_SPORTS_HOST,
                                 TELVANE_TEST_FORUM_HOST};
    QTest::newRow("built in") << QStringList{} << QStringList{} << builtIn;
    QTest::newRow("one host for all")
        << QStringList{"--host", "127.0.0.1:8080"} << QStringList{}
        << QStringList{"127.0.0.1:8080", "127.0.0.1:8080", "127.0.0.1:8080"};
    // The general variable fills all three hosts and a special one replaces its own: a.test stands
    // for portal and sports, f.test just for the forum.
    QTest::newRow("environment") << QStringList{}
                                 << QStringList{"TELVANE_HOST=a.test", "TELVANE_FORUM_HOST=f.test"}
                                 << QStringList{"a.test", "a.test", "f.test"};
    // Option and variable name the same host, and the option wins. The two hosts that neither
    // mentions keep their built-in values.
    QTest::newRow("options win over environment")
        << QStringList{"--sports-host", "s.test:9"} << QStringList{"TELVANE_SPORTS_HOST=e.test"}
        << QStringList{builtIn[0], "s.test:9", builtIn[2]};
    QTest::newRow("path refused") << QStringList{"--host", "evil.test/x"} << QStringList{}
                                  << QStringList{};
    QTest::newRow("scheme refused")
        << QStringList{"--portal-host", "http://a.test"} << QStringList{} << QStringList{};
    QTest::newRow("user refused") << QStringList{} << QStringList{"TELVANE_HOST=me@a.test"}
                                  << QStringList{};
    // Ports end at 65535, so 70000 has to be refused and not cut down to fit.
    QTest::newRow("port out of range")
        << QStringList{"--host", "a.test:70000"} << QStringList{} << QStringList{};
    // An empty value is an error. Falling back to the built-in host would hide the mistake, for
    // instance an unset variable in a script.
    QTest::newRow("empty option refused")
        << QStringList{"--host", ""} << QStringList{} << QStringList{};
    QTest::newRow("empty option with = refused")
        << QStringList{"--forum-host="} << QStringList{} << QStringList{};
    QTest::newRow("empty variable refused")
        << QStringList{} << QStringList{"TELVANE_HOST="} << QStringList{};
    // Qt's options pass with one dash or two. "-reverse" takes no value, so the word after it must
    // still be read as an option of its own.
    QTest::newRow("qt options pass") << QStringList{"-platform", "offscreen", "--style", "fusion",
                                                    "-reverse",  "--host",    "q.test"}
                                     << QStringList{} << QStringList{"q.test", "q.test", "q.test"};
    // Unknown long switches are left for the web engine. After "--webEngineArgs" everything is,
    // even the bare word "x", which would be refused anywhere else.
    QTest::newRow("web engine switches pass")
        << QStringList{"--no-sandbox",
                       "--remote-debugging-port=9222",
                       "--host",
                       "w.test",
                       "--webEngineArgs",
                       "--anything",
                       "x"}
        << QStringList{} << QStringList{"w.test", "w.test", "w.test"};
    // An unknown switch does not take the next word as its value, so "stray" belongs to nothing
    // and is an error.
    QTest::newRow("stray word refused")
        << QStringList{"--no-sandbox", "stray"} << QStringList{} << QStringList{};
    QTest::newRow("unknown short option refused")
        << QStringList{"-zz"} << QStringList{} << QStringList{};
}

void CommandsTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, hosts);

    // Starts empty and not as a copy of the real environment, so variables set on the machine
    // running the test cannot change a result.
    QProcessEnvironment env;
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    // The first argument is the program's name, as in any argument list, and is not read as an
    // option.
    const telvane::CommandLine result =
        telvane::parseCommandLine(QStringList{"telvane"} + arguments, env);
    if (hosts.isEmpty()) {
        // One line that names what was wrong.
        QCOMPARE(result.action, telvane::CommandLine::Action::Error);
        QVERIFY2(!result.text.isEmpty() && !result.text.contains(QLatin1Char('\n')),
                 qPrintable(result.text));
        // The rows without hosts end here: they expect an error, so there are no hosts to compare.
        return;
    }
    QCOMPARE(result.action, telvane::CommandLine::Action::Run);
    QCOMPARE((QStringList{result.config.hosts.portal, result.config.hosts.sports,
                          result.config.hosts.forum}),
             hosts);
}

void CommandsTest::helpNamesTheProgram() {
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--help-all")}) {
        // Called by its full path, the program still has to appear in the usage line by its short
        // name.
        const telvane::CommandLine result = telvane::parseCommandLine(
            {QStringLiteral("/opt/x/bin/telvane"), option}, QProcessEnvironment());
        QCOMPARE(result.action, telvane::CommandLine::Action::ShowHelp);
        QVERIFY2(result.text.startsWith(QStringLiteral("Usage: telvane [options]")),
                 qPrintable(result.text));
        QVERIFY(result.text.contains(QStringLiteral("--list-file")));
        // Where the list goes, as chooseChannelListPath has it.
        QVERIFY2(result.text.simplified().contains(
                     QStringLiteral("$XDG_DATA_HOME/telvane/list.dat for an installed copy")),
                 qPrintable(result.text));
        // Qt's own options are left out of the short help and listed in the long one, so this must
        // hold for one of the two and fail for the other.
        QCOMPARE(result.text.contains(QStringLiteral("-platform")),
                 option == QLatin1String("--help-all"));
    }
}

void CommandsTest::optionsGoWhereTheyBelong() {
    const telvane::CommandLine result =
        telvane::parseCommandLine({"telvane", "-platform", "offscreen", "--no-sandbox", "--host",
                                   "a.test", "--lang=en-US", "--webEngineArgs", "--js-flags", "x"},
                                  QProcessEnvironment());
    QCOMPARE(result.action, telvane::CommandLine::Action::Run);
    // "--host" and its value stay in the toolkit's list although the program has read them, while
    // the switches for the web engine are taken out.
    QCOMPARE(result.toolkitArguments,
             (QStringList{"telvane", "-platform", "offscreen", "--host", "a.test"}));
    // "--webEngineArgs" itself is dropped: it just marks that what follows, "--js-flags" and "x",
    // goes to the engine unchanged and in order.
    QCOMPARE(result.webEngineArguments,
             (QStringList{"--no-sandbox", "--lang=en-US", "--js-flags", "x"}));
}

void CommandsTest::icon() {
    const QIcon icon = telvane::appIcon();
    QList<QSize> sizes = icon.availableSizes();
    // The order counts as well as the sizes: the icon lists them from the smallest to the largest.
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    // Each size is looked at on its own, so one badly drawn image cannot hide behind the others.
    for (int size : telvane::kAppIconSizes) {
        const QImage image = telvane::appIconImage(size);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                  // transparent corner
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);  // opaque middle
    }
    auto window = makeWindow();
    // The window has to carry the same set of images; an icon scaled from a single one would list
    // fewer sizes.
    QCOMPARE(window->windowIcon().availableSizes(), sizes);
}

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
