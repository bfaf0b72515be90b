// SPDX-License-Identifier: LGPL-2.1-or-later
// The channel list: its format, the tree, list.dat, and the sync with the
// portal, against the demo portal in this process.
#include "FakeBrowser.h"
#include "MessageCatcher.h"

#include "telvane/ChannelList.h"
#include "telvane/ChannelListFile.h"
#include "telvane/DemoPortal.h"
#include "telvane/MainWindow.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using telvane::ChannelList;
using telvane::MainWindow;
using telvane::demo::CannedResponse;

namespace {

// Holds three items on two levels: a group with id 0, the channel 101 inside it and the channel 7
// beside it. Its text differs from the demo portal's own sample list, so a test can tell from the
// saved file which answer came through.
const QByteArray kGoodList =
    R"([{"name":"新闻","id":0,"children":[{"name":"新闻综合","id":101}]},{"name":"电影","id":7}])";

// A file that cannot be opened reads as empty, so comparing the result with a non-empty expected
// text also catches a missing file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check in here marks the test as failed but returns only from this helper, so the caller
// still runs on. The file closes at the end of the scope, which puts the bytes on disk before the
// caller looks at them.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// "name=value" per item, depth first, to compare trees.
QStringList describe(const QTreeWidget* tree) {
    QStringList out;
    // A lambda has no name to call itself by, hence the std::function that it captures by
    // reference. Both live until describe() returns, and the walk never leaves it.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item,
                                                                int depth) {
        // One blank per level tells a child from a sibling: kGoodList gives "新闻=0", " 新闻综合=101"
        // and "电影=7", with a leading blank just on the second.
        out.append(QString(depth, QLatin1Char(' ')) + item->text(0) + QLatin1Char('=') +
                   item->data(0, telvane::kChannelValueRole).toString());
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return out;
}

// Builds the answer the demo portal gives for the channel list. The defaults mean at once, with no
// redirect target and in one piece, so a caller names just what its case needs. The last three
// numbers are all int and easy to swap: pieces, then the pause, then the hops.
CannedResponse canned(int status, const QByteArray& body, int delayMs = 0,
                      const QString& location = {}, int pieces = 1, int pauseMs = 0, int hops = 0) {
    CannedResponse response;
    response.status = status;
    response.body = body.toStdString();
    response.delayMs = delayMs;
    response.location = location.toStdString();
    response.pieces = pieces;
    response.pauseMs = pauseMs;
    response.hops = hops;
    return response;
}

// Gives a list exactly depth levels deep with one item on each level, so its item count equals its
// depth. nested(3) starts with the channel "c" and wraps it twice, giving two groups and one
// channel.
QByteArray nested(int depth) {
    QByteArray json = R"({"name":"c","id":1})";
    for (int i = 1; i < depth; ++i) json = R"({"name":"g","id":0,"children":[)" + json + "]}";
    return "[" + json + "]";
}

}  // namespace

// Each case drives a real MainWindow against a DemoPortal, then looks at four things: the saved
// file, the tree, the messages caught and the number of requests the portal saw. The windows are
// locals of the test functions, so they are gone before cleanup() takes away the portals and the
// folder.
class ChannelListTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parse_data();
    void parse();
    void fillTreeReplacesEverything();
    void writeReplacesTheWholeFile();
    void firstStartDownloadsThenNextStartLoadsSilently();
    void badFetchChangesNothing_data();
    void badFetchChangesNothing();
    void fetchesThatGoThrough_data();
    void fetchesThatGoThrough();
    void secondSyncWhileOneRuns();
    void firstStartWithoutPortalSaysThereIsNoList();
    void damagedFileAtStartIsKeptAndSyncTried();
    void listThatCannotBeSavedIsStillShown();
    void staleListThatCannotBeReplaced();
    void writeFailureNamesItsCause_data();
    void writeFailureNamesItsCause();
    void listFileLocation_data();
    void listFileLocation();

private:
    std::unique_ptr<MainWindow> makeWindow(int timeoutMs = 5000);
    // True when the sync ended with the expected outcome. Expecting a failure is not met by a sync
    // that never ends, since running out of time gives false as well.
    bool syncAndWait(MainWindow& window, bool expectOk);

    QString withOtherPortal(QString text);

    std::unique_ptr<telvane::demo::DemoPortal> m_portal;
    // Stays null until withOtherPortal() meets a text with the placeholder, so most cases run with
    // one server.
    std::unique_ptr<telvane::demo::DemoPortal> m_otherPortal;
    std::unique_ptr<QTemporaryDir> m_dir;
    // makeWindow() copies this path into the window's settings, so a test that wants another path
    // must set it before making the window.
    QString m_listPath;
};

// Qt Test runs this before every test function and again for every data row, so no row sees the
// portal settings, request counts or files of another. If a check fails here, the test function
// itself is skipped.
void ChannelListTest::init() {
    m_portal = std::make_unique<telvane::demo::DemoPortal>();
    QVERIFY(m_portal->start());
    m_dir = std::make_unique<QTemporaryDir>();
    // Names the file without creating it: a test starts as a first start unless it writes a list
    // itself.
    m_listPath = m_dir->filePath(QStringLiteral("list.dat"));
}

void ChannelListTest::cleanup() {
    m_portal.reset();
    m_otherPortal.reset();
    m_dir.reset();
}

// The portal must be running already, because its address is read here once and fixed in the
// window. A portal that is replaced later has to come back on the same port to be found.
std::unique_ptr<MainWindow> ChannelListTest::makeWindow(int timeoutMs) {
    telvane::ShellConfig config;
    const QString host = QString::fromStdString(m_portal->authority());
    // One host for all three roles, so whichever of them the window asks, the request reaches this
    // portal.
    config.hosts = {host, host, host};
    config.channelListPath = m_listPath;
    config.fetchTimeoutMs = timeoutMs;
    return std::make_unique<MainWindow>(config,
                                        [](QWidget* parent) { return new FakeBrowser(parent); });
}

// Replaces "{other}" with the port of a second portal, which serves the
// sample list: a server the list must not come from unless it is the same host.
QString ChannelListTest::withOtherPortal(QString text) {
    if (!text.contains(QLatin1String("{other}"))) return text;
    if (!m_otherPortal) {
        m_otherPortal = std::make_unique<telvane::demo::DemoPortal>();
        // Returns an empty text if the second server does not start, so no address with a leftover
        // placeholder gets into a response.
        if (!m_otherPortal->start()) return QString();
    }
    return text.replace(QLatin1String("{other}"), QString::number(m_otherPortal->port()));
}

bool ChannelListTest::syncAndWait(MainWindow& window, bool expectOk) {
    QSignalSpy finished(&window, &MainWindow::channelListSyncFinished);
    window.syncChannelList();
    // wait() counts signals that arrive while it runs, so the sync has to report its end from the
    // event loop and not from within syncChannelList(). Ten seconds is well above the longest
    // fetch limit used here, 5000 ms, so the window's own timeout comes first.
    if (!finished.wait(10000)) return false;
    return finished.first().first().toBool() == expectOk;
}

void ChannelListTest::parse_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("items");  // -1: refused

    QTest::newRow("groups and channels") << kGoodList << 3;
    // Both ends of the range are accepted, so negative ids are valid in the format. The row "id
    // beyond int32" is one above the upper end and must be refused, not wrapped round.
    QTest::newRow("int32 limits")
        << QByteArray(R"([{"name":"a","id":2147483647},{"name":"b","id":-2147483648}])") << 2;
    QTest::newRow("unknown keys ignored") << QByteArray(R"([{"name":"a","id":1,"logo":"x"}])") << 1;
    // nested() puts one item on each level, so the same constant serves as depth and as expected
    // count. The row "too deep" adds a single level and is refused.
    QTest::newRow("deepest allowed") << nested(ChannelList::kMaxDepth) << ChannelList::kMaxDepth;
    QTest::newRow("empty body") << QByteArray() << -1;
    QTest::newRow("not json") << QByteArray("<html>502 Bad Gateway</html>") << -1;
    // The last three bytes are "7}]", all ASCII, so the text breaks off right after "id": and no
    // Chinese character is split. What is refused is the unfinished JSON, not broken UTF-8.
    QTest::newRow("cut short") << kGoodList.left(kGoodList.size() - 3) << -1;
    QTest::newRow("object at top") << QByteArray(R"({"name":"a","id":1})") << -1;
    // Valid JSON, yet not a list: accepting it would let a sync replace a filled tree with an
    // empty one.
    QTest::newRow("no items") << QByteArray("[]") << -1;
    QTest::newRow("item not an object") << QByteArray(R"([1])") << -1;
    QTest::newRow("name missing") << QByteArray(R"([{"id":1}])") << -1;
    QTest::newRow("id missing") << QByteArray(R"([{"name":"a"}])") << -1;
    QTest::newRow("id fractional") << QByteArray(R"([{"name":"a","id":1.5}])") << -1;
    QTest::newRow("id beyond int32") << QByteArray(R"([{"name":"a","id":2147483648}])") << -1;
    QTest::newRow("id as text") << QByteArray(R"([{"name":"a","id":"1"}])") << -1;
    QTest::newRow("children not an array")
        << QByteArray(R"([{"name":"a","id":0,"children":{}}])") << -1;
    // The group itself is well formed and just its child lacks an id. One bad item anywhere
    // refuses the whole list; it is not left out silently.
    QTest::newRow("bad child") << QByteArray(R"([{"name":"a","id":0,"children":[{"name":"b"}]}])")
                               << -1;
    QTest::newRow("too deep") << nested(ChannelList::kMaxDepth + 1) << -1;
    // The blanks and the two brackets come to kMaxBytes + 2 bytes.
    QTest::newRow("too large") << QByteArray("[" + QByteArray(ChannelList::kMaxBytes, ' ') + "]")
                               << -1;
}

void ChannelListTest::parse() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, items);
    QString error;
    const std::optional<ChannelList> list = ChannelList::parse(bytes, &error);
    // A refusal must come with a text, because the warnings shown to the user are built around the
    // reason.
    if (items < 0) {
        QVERIFY(!list);
        QVERIFY(!error.isEmpty());
    } else {
        QVERIFY2(list, qPrintable(error));
        // Groups count as well as channels, on all levels: kGoodList gives 3, not the 2 at the
        // top.
        QCOMPARE(list->itemCount(), items);
    }
}

void ChannelListTest::fillTreeReplacesEverything() {
    QTreeWidget tree;
    // Puts an item in the tree that the second list does not have. Were fillTree() to append,
    // "旧=9" would head the result below.
    ChannelList::parse(R"([{"name":"旧","id":9}])", nullptr)->fillTree(&tree);
    ChannelList::parse(kGoodList, nullptr)->fillTree(&tree);
    QCOMPARE(describe(&tree), (QStringList{"新闻=0", " 新闻综合=101", "电影=7"}));
}

void ChannelListTest::writeReplacesTheWholeFile() {
    QString error;
    // The old content is much longer than the new list. A write over it that did not cut the file
    // would leave a tail of x behind the JSON, and the comparison below would show it.
    writeAll(m_listPath, QByteArray(4096, 'x'));
    QVERIFY(telvane::writeChannelListFile(m_listPath, kGoodList, &error));
    QCOMPARE(readAll(m_listPath), kGoodList);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"list.dat"});  // no leftovers

    // The parent folder does not exist and must not be created on the way: the write fails, and
    // its error names the missing folder as the cause.
    const QString unwritable = m_dir->filePath(QStringLiteral("missing/list.dat"));
    QVERIFY(!telvane::writeChannelListFile(unwritable, kGoodList, &error));
    QVERIFY2(error.contains(QStringLiteral("文件夹不存在")), qPrintable(error));
}

void ChannelListTest::firstStartDownloadsThenNextStartLoadsSilently() {
    // Lives across both windows, so its count covers both starts. The inner block ends the first
    // window before the second one is made, and the file is then all that passes from one to the
    // other.
    MessageCatcher messages;
    {
        auto window = makeWindow();
        QSignalSpy finished(window.get(), &MainWindow::channelListSyncFinished);
        window->loadChannelListAtStart();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(readAll(m_listPath),
                 QByteArray::fromStdString(telvane::demo::sampleChannelList()));
        QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().text, QStringLiteral("恭喜！列表更新成功"));
        QCOMPARE(messages.messages.first().icon, QMessageBox::Information);
    }
    QCOMPARE(m_portal->hits("/up.asp"), 1);

    auto window = makeWindow();
    QSignalSpy loaded(window.get(), &MainWindow::channelListLoaded);
    window->loadChannelListAtStart();
    // No event loop has run since the call, so a saved list must be loaded before
    // loadChannelListAtStart() returns.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
    // Gives a stray message or request time to turn up. The counts below must still be those of
    // the first start: one message and one request.
    QTest::qWait(50);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(m_portal->hits("/up.asp"), 1);
}

void ChannelListTest::badFetchChangesNothing_data() {
    QTest::addColumn<int>("status");  // 0: the portal is down
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("reason");  // a part of the warning
    QTest::addColumn<int>("hops");        // redirects on the portal's host before the answer above

    QTest::newRow("server error") << 500 << QByteArray("[]") << 0 << ""
                                  << "HTTP 500" << 0;
    // The body is a perfectly good list: the status alone must be enough to refuse it.
    QTest::newRow("not found") << 404 << kGoodList << 0 << ""
                               << "HTTP 404" << 0;
    QTest::newRow("empty") << 200 << QByteArray() << 0 << ""
                           << "为空" << 0;
    QTest::newRow("malformed") << 200 << QByteArray("<html>oops</html>") << 0 << ""
                               << "格式错误" << 0;
    QTest::newRow("invalid utf-8") << 200 << QByteArray("[{\"name\":\"\xff\",\"id\":1}]") << 0 << ""
                                   << "格式错误" << 0;
    // The id is text, so the item is refused and the warning quotes its name. The name has to
    // appear letter by letter, which together with the plainText check shows that the markup is
    // not interpreted.
    QTest::newRow("markup in a name")
        << 200 << QByteArray(R"([{"name":"<b>x</b><img src=a>","id":"1"}])") << 0 << ""
        << "“<b>x</b><img src=a>”" << 0;
    QTest::newRow("no items") << 200 << QByteArray("[]") << 0 << ""
                              << "没有任何频道" << 0;
    // One byte over the limit, and not valid JSON either. The expected reason is the size, so the
    // size has to be judged before the content.
    QTest::newRow("too large") << 200 << QByteArray(ChannelList::kMaxBytes + 1, '[') << 0 << ""
                               << "过大" << 0;
    QTest::newRow("timeout") << 200 << kGoodList << 1500 << ""
                             << "超时" << 0;
    QTest::newRow("redirect to another host")
        << 302 << QByteArray() << 0 << "http://localhost:{other}/up.asp"
        << "转向了另一台主机 localhost:" << 0;
    QTest::newRow("redirect to a local file") << 302 << QByteArray() << 0 << "file:///etc/passwd"
                                              << "转向了不支持的地址" << 0;
    QTest::newRow("portal down") << 0 << QByteArray() << 0 << ""
                                 << "连接被拒绝" << 0;
    // The seventh answer would be the good list. Five redirects go through in
    // fetchesThatGoThrough, so this row and that one fix the limit from both sides.
    QTest::newRow("six redirects") << 200 << kGoodList << 0 << ""
                                   << "转向的次数过多" << 6;
    // The portal sends the request back to the path it came in on and gives the same answer again,
    // so nothing but the limit on redirects ends this fetch.
    QTest::newRow("redirect loop") << 302 << QByteArray() << 0 << "/up.asp"
                                   << "转向的次数过多" << 0;
    // Two redirects stay on the portal's host and the third leaves it: the host must be checked at
    // each step, not just at the first.
    QTest::newRow("another host amid redirects")
        << 302 << QByteArray() << 0 << "http://localhost:{other}/up.asp"
        << "转向了另一台主机 localhost:" << 2;
}

void ChannelListTest::badFetchChangesNothing() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(QString, location);
    QFETCH(QString, reason);
    QFETCH(int, hops);

    // A sample list with one word changed. If any answer of the portal were saved by mistake, the
    // file would no longer match.
    const QByteArray saved =
        QByteArray::fromStdString(telvane::demo::sampleChannelList()).replace("新闻", "旧闻");
    writeAll(m_listPath, saved);
    auto window = makeWindow(300);
    window->loadChannelListAtStart();
    const QStringList treeBefore = describe(window->channelTree());
    // Makes sure the tree is filled before anything goes wrong; two empty trees would compare
    // equal below and prove nothing.
    QCOMPARE(treeBefore.size(), 12);

    // Kept for the restart at the end: the window goes on asking the address it was made with, so
    // the new portal must listen on the same port.
    const int port = m_portal->port();
    if (status == 0) m_portal->stop();
    location = withOtherPortal(location);
    m_portal->setChannelListResponse(canned(status, body, delayMs, location, 1, 0, hops));
    // Set up after the saved list was loaded, so the single message counted below is the sync's
    // own.
    MessageCatcher messages;
    QVERIFY(syncAndWait(*window, false));

    QCOMPARE(readAll(m_listPath), saved);
    QCOMPARE(describe(window->channelTree()), treeBefore);
    QCOMPARE(messages.messages.size(), 1);
    const MessageCatcher::Message& warning = messages.messages.first();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY(warning.plainText);
    // Why, which host, what to do, and that the list shown is still there.
    for (const QString& part : {reason, QString::fromStdString(m_portal->authority()),
                                QStringLiteral("--host"), QStringLiteral("当前列表保持不变")})
        QVERIFY2(warning.text.contains(part), qPrintable(warning.text));

    // The next good fetch goes through as usual.
    if (status == 0) {
        m_portal = std::make_unique<telvane::demo::DemoPortal>();
        QVERIFY(m_portal->start(port));
    }
    // The same window is used again, which shows that a failed fetch leaves nothing behind that
    // would block or spoil the next one.
    m_portal->setChannelListResponse(canned(200, kGoodList));
    QVERIFY(syncAndWait(*window, true));
    QCOMPARE(readAll(m_listPath), kGoodList);
    QCOMPARE(describe(window->channelTree()), (QStringList{"新闻=0", " 新闻综合=101", "电影=7"}));
    QCOMPARE(messages.messages.last().text, QStringLiteral("恭喜！列表更新成功"));
}

void ChannelListTest::fetchesThatGoThrough_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("hops");  // redirects on the portal's host first

    // Each pause is well within the 1-second limit, all of them together are not.
    QTest::newRow("slow but steady") << 200 << "" << 5 << 300 << 0;
    // Same host, another port: the portal's own host counts as the same server whatever the port,
    // so the redirect is followed.
    QTest::newRow("redirect on the same host")
        << 302 << "http://127.0.0.1:{other}/up.asp" << 1 << 0 << 0;
    QTest::newRow("one redirect") << 200 << "" << 1 << 0 << 1;
    QTest::newRow("two redirects") << 200 << "" << 1 << 0 << 2;
    QTest::newRow("five redirects") << 200 << "" << 1 << 0 << 5;
}

void ChannelListTest::fetchesThatGoThrough() {
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(int, pieces);
    QFETCH(int, pauseMs);
    QFETCH(int, hops);

    auto window = makeWindow(1000);
    location = withOtherPortal(location);
    m_portal->setChannelListResponse(canned(status, kGoodList, 0, location, pieces, pauseMs, hops));
    MessageCatcher messages;
    QVERIFY(syncAndWait(*window, true));
    // Each redirect comes back to the same path and counts as a request, plus one for the final
    // answer: five hops make six hits. A redirect to the other portal adds none here, since that
    // server keeps its own count.
    QCOMPARE(m_portal->hits("/up.asp"), hops + 1);
    // A redirect brings the other portal's list.
    const QByteArray expected = location.isEmpty()
                                    ? kGoodList
                                    : QByteArray::fromStdString(telvane::demo::sampleChannelList());
    QCOMPARE(readAll(m_listPath), expected);
}

void ChannelListTest::secondSyncWhileOneRuns() {
    auto window = makeWindow();
    // The delay keeps the first fetch running while the second call is made right after it.
    m_portal->setChannelListResponse(canned(200, kGoodList, 500));
    MessageCatcher messages;
    QSignalSpy finished(window.get(), &MainWindow::channelListSyncFinished);
    window->syncChannelList();
    window->syncChannelList();

    // Checked before the event loop runs again, so the notice comes from within the second call.
    // It is information and not a warning, as nothing has gone wrong.
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, QMessageBox::Information);
    QVERIFY2(messages.messages.first().text.contains(QStringLiteral("正在同步")),
             qPrintable(messages.messages.first().text));

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(m_portal->hits("/up.asp"), 1);
    QCOMPARE(messages.messages.last().text, QStringLiteral("恭喜！列表更新成功"));
}

void ChannelListTest::firstStartWithoutPortalSaysThereIsNoList() {
    m_portal->setChannelListResponse(canned(503, ""));
    MessageCatcher messages;
    auto window = makeWindow();
    QSignalSpy finished(window.get(), &MainWindow::channelListSyncFinished);
    window->loadChannelListAtStart();
    QVERIFY(finished.wait(10000));

    // A failed first fetch must not leave an empty or partial file, which the next start would
    // take for a damaged list.
    QVERIFY(!QFile::exists(m_listPath));
    QCOMPARE(messages.messages.size(), 1);
    const QString text = messages.messages.first().text;
    QVERIFY2(text.contains(QStringLiteral("还没有频道列表")), qPrintable(text));
    // The usual warning says that the current list stays as it is. With no list at all that would
    // mislead, so the wording has to differ.
    QVERIFY2(!text.contains(QStringLiteral("保持不变")), qPrintable(text));
}

void ChannelListTest::damagedFileAtStartIsKeptAndSyncTried() {
    // Twenty bytes end inside the key "id", after the name is complete, so the file is readable
    // text but not JSON.
    const QByteArray damaged = kGoodList.left(20);
    writeAll(m_listPath, damaged);
    m_portal->setChannelListResponse(canned(503, ""));
    MessageCatcher messages;
    auto window = makeWindow();
    QSignalSpy finished(window.get(), &MainWindow::channelListSyncFinished);
    window->loadChannelListAtStart();
    QVERIFY(finished.wait(10000));

    QCOMPARE(m_portal->hits("/up.asp"), 1);
    QCOMPARE(readAll(m_listPath), damaged);
    QCOMPARE(window->channelTree()->topLevelItemCount(), 0);
    // The order matters: first the damaged file, with its path named exactly once, then the failed
    // fetch with the portal's status.
    QCOMPARE(messages.messages.size(), 2);
    QCOMPARE(messages.messages[0].text.count(m_listPath), 1);
    QVERIFY(messages.messages[1].text.contains(QStringLiteral("HTTP 503")));
}

void ChannelListTest::listThatCannotBeSavedIsStillShown() {
    m_listPath = m_dir->filePath(QStringLiteral("missing/list.dat"));
    MessageCatcher messages;
    auto window = makeWindow();
    // The download itself works. The sync still reports failure, because the list is not on disk
    // for the next start.
    QVERIFY(syncAndWait(*window, false));
    QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, QMessageBox::Warning);
    const QString text = messages.messages.first().text;
    QCOMPARE(text.count(m_listPath), 1);
    QVERIFY2(text.contains(QStringLiteral("所在的文件夹不存在")), qPrintable(text));
    // There is no file: the next start syncs again.
    QVERIFY2(text.contains(QStringLiteral("下次启动时会重新从门户主机同步列表")), qPrintable(text));
}

void ChannelListTest::staleListThatCannotBeReplaced() {
    // Root may write anywhere: the test "telvane-tst_channellist-as-user"
    // runs this case as another user.
    if (geteuid() == 0) QSKIP("root may write any file");
    const QByteArray stale = R"([{"name":"旧","id":9}])";
    writeAll(m_listPath, stale);
    QVERIFY(QFile::setPermissions(m_listPath, QFileDevice::ReadOwner));
    // The folder is locked as well as the file: replacing a file by renaming a new one over it
    // asks for write permission on the folder, not on the old file.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    MessageCatcher messages;
    auto window = makeWindow();
    // The outcome is kept and checked later. A QVERIFY here would return at once on failure and
    // leave the folder locked, and the temporary folder could then not be removed.
    const bool synced = syncAndWait(*window, false);
    QFile::setPermissions(m_dir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(synced);

    QCOMPARE(readAll(m_listPath), stale);
    QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
    QCOMPARE(messages.messages.size(), 1);
    const QString text = messages.messages.first().text;
    // The cause is the permission, and the next start loads the stale file.
    QVERIFY2(text.contains(QStringLiteral("没有写入权限")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("磁盘")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("下次启动时仍会载入这个文件里原有的旧列表")),
             qPrintable(text));
}

void ChannelListTest::writeFailureNamesItsCause_data() {
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("cause");

    // Takes the text from strerror(), so each row carries the words of the system and language the
    // test runs under. In English, EACCES gives "Cannot open x: Permission denied".
    const auto system = [](int number) {
        return QStringLiteral("Cannot open x: ") + QString::fromLocal8Bit(std::strerror(number));
    };
    QTest::newRow("permission") << system(EACCES) << QStringLiteral("没有写入权限");
    QTest::newRow("full disk") << system(ENOSPC) << QStringLiteral("磁盘已满");
    QTest::newRow("read-only file system")
        << system(EROFS) << QStringLiteral("所在的文件系统是只读的");
    QTest::newRow("quota") << system(EDQUOT) << QStringLiteral("超出了磁盘配额");
    // An unknown text is passed on word for word behind a short lead-in, so the user still has
    // something to search for.
    QTest::newRow("anything else, as the system said it")
        << QStringLiteral("Something odd") << QStringLiteral("系统报告：Something odd");
}

void ChannelListTest::writeFailureNamesItsCause() {
    QFETCH(QString, systemText);
    QFETCH(QString, cause);
    QCOMPARE(telvane::describeWriteFailure(systemText, m_listPath), cause);
}

void ChannelListTest::listFileLocation_data() {
    QTest::addColumn<QString>("programFolder");  // {tmp}: a folder of this test
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("besideProgram");

    const QString tmp = QStringLiteral("{tmp}/bin");
    QTest::newRow("run where built") << tmp << false << true << true;
    // A list already beside the program wins even where the folder cannot be written, so an
    // existing list is not lost from view.
    QTest::newRow("unpacked copy, list kept from before") << tmp << true << false << true;
    QTest::newRow("unpacked copy, first start") << tmp << false << false << false;
    // Root may write there, but the package owns the folder.
    QTest::newRow("installed in /usr/bin, run as root") << "/usr/bin" << false << true << false;
    QTest::newRow("installed in /usr/local/bin") << "/usr/local/bin" << false << true << false;
    QTest::newRow("installed in /opt") << "/opt/telvane/bin" << false << true << false;
    QTest::newRow("installed, reached through /bin") << "/bin" << false << true << false;
}

void ChannelListTest::listFileLocation() {
    QFETCH(QString, programFolder);
    QFETCH(bool, fileThere);
    QFETCH(bool, writable);
    QFETCH(bool, besideProgram);

    programFolder.replace(QLatin1String("{tmp}"), m_dir->path());
    const QString dataFolder = m_dir->filePath(QStringLiteral("data/telvane"));
    // Just the rows below the temporary folder touch the disk. The system folders are passed as
    // mere names, and nothing is created in them.
    if (programFolder.startsWith(m_dir->path())) {
        QVERIFY(QDir().mkpath(programFolder));
        if (fileThere) writeAll(programFolder + QStringLiteral("/list.dat"), kGoodList);
    }

    // Whether the folder is writable is passed in, so the rows give the same result whoever runs
    // the test.
    const QString chosen = telvane::chooseChannelListPath(programFolder, writable, dataFolder);
    QCOMPARE(chosen, (besideProgram ? programFolder : dataFolder) + QStringLiteral("/list.dat"));
}

// QTEST_MAIN sets up the QApplication that the windows need. The .moc include after it is required
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ChannelListTest)
#include "tst_channellist.moc"
