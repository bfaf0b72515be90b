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
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using telvane::ChannelList;
using telvane::MainWindow;
using telvane::demo::CannedResponse;

namespace {

const QByteArray kGoodList = R"([{"name":"新闻","id":0,"children":[{"name":"新闻综合","id":101}]},{"name":"电影","id":7}])";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// "name=value" per item, depth first, to compare trees.
QStringList describe(const QTreeWidget* tree)
{
    QStringList out;
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        out.append(QString(depth, QLatin1Char(' ')) + item->text(0) + QLatin1Char('=')
                   + item->data(0, telvane::kChannelValueRole).toString());
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

QByteArray nested(int depth)
{
    QByteArray json = R"({"name":"c","id":1})";
    for (int i = 1; i < depth; ++i)
        json = R"({"name":"g","id":0,"children":[)" + json + "]}";
    return "[" + json + "]";
}

} // namespace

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
    void damagedFileAtStartIsKeptAndSyncTried();
    void listThatCannotBeSavedIsStillShown();

private:
    std::unique_ptr<MainWindow> makeWindow(int timeoutMs = 5000);
    bool syncAndWait(MainWindow& window, bool expectOk);

    std::unique_ptr<telvane::demo::DemoPortal> m_portal;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_listPath;
};

void ChannelListTest::init()
{
    m_portal = std::make_unique<telvane::demo::DemoPortal>();
    QVERIFY(m_portal->start());
    m_dir = std::make_unique<QTemporaryDir>();
    m_listPath = m_dir->filePath(QStringLiteral("list.dat"));
}

void ChannelListTest::cleanup()
{
    m_portal.reset();
    m_dir.reset();
}

std::unique_ptr<MainWindow> ChannelListTest::makeWindow(int timeoutMs)
{
    telvane::ShellConfig config;
    const QString host = QString::fromStdString(m_portal->authority());
    config.hosts = {host, host, host};
    config.channelListPath = m_listPath;
    config.fetchTimeoutMs = timeoutMs;
    return std::make_unique<MainWindow>(config, [](QWidget* parent) { return new FakeBrowser(parent); });
}

bool ChannelListTest::syncAndWait(MainWindow& window, bool expectOk)
{
    QSignalSpy finished(&window, &MainWindow::channelListSyncFinished);
    window.syncChannelList();
    if (!finished.wait(10000))
        return false;
    return finished.first().first().toBool() == expectOk;
}

void ChannelListTest::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("items");  // -1: refused

    QTest::newRow("groups and channels") << kGoodList << 3;
    QTest::newRow("int32 limits") << QByteArray(R"([{"name":"a","id":2147483647},{"name":"b","id":-2147483648}])") << 2;
    QTest::newRow("unknown keys ignored") << QByteArray(R"([{"name":"a","id":1,"logo":"x"}])") << 1;
    QTest::newRow("deepest allowed") << nested(ChannelList::kMaxDepth) << ChannelList::kMaxDepth;
    QTest::newRow("empty body") << QByteArray() << -1;
    QTest::newRow("not json") << QByteArray("<html>502 Bad Gateway</html>") << -1;
    QTest::newRow("cut short") << kGoodList.left(kGoodList.size() - 3) << -1;
    QTest::newRow("object at top") << QByteArray(R"({"name":"a","id":1})") << -1;
    QTest::newRow("no items") << QByteArray("[]") << -1;
    QTest::newRow("item not an object") << QByteArray(R"([1])") << -1;
    QTest::newRow("name missing") << QByteArray(R"([{"id":1}])") << -1;
    QTest::newRow("id missing") << QByteArray(R"([{"name":"a"}])") << -1;
    QTest::newRow("id fractional") << QByteArray(R"([{"name":"a","id":1.5}])") << -1;
    QTest::newRow("id beyond int32") << QByteArray(R"([{"name":"a","id":2147483648}])") << -1;
    QTest::newRow("id as text") << QByteArray(R"([{"name":"a","id":"1"}])") << -1;
    QTest::newRow("children not an array") << QByteArray(R"([{"name":"a","id":0,"children":{}}])") << -1;
    QTest::newRow("bad child") << QByteArray(R"([{"name":"a","id":0,"children":[{"name":"b"}]}])") << -1;
    QTest::newRow("too deep") << nested(ChannelList::kMaxDepth + 1) << -1;
    QTest::newRow("too large") << QByteArray("[" + QByteArray(ChannelList::kMaxBytes, ' ') + "]") << -1;
}

void ChannelListTest::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, items);
    QString error;
    const std::optional<ChannelList> list = ChannelList::parse(bytes, &error);
    if (items < 0) {
        QVERIFY(!list);
        QVERIFY(!error.isEmpty());
    } else {
        QVERIFY2(list, qPrintable(error));
        QCOMPARE(list->itemCount(), items);
    }
}

void ChannelListTest::fillTreeReplacesEverything()
{
    QTreeWidget tree;
    ChannelList::parse(R"([{"name":"旧","id":9}])", nullptr)->fillTree(&tree);
    ChannelList::parse(kGoodList, nullptr)->fillTree(&tree);
    QCOMPARE(describe(&tree), (QStringList{"新闻=0", " 新闻综合=101", "电影=7"}));
}

void ChannelListTest::writeReplacesTheWholeFile()
{
    QString error;
    writeAll(m_listPath, QByteArray(4096, 'x'));
    QVERIFY(telvane::writeChannelListFile(m_listPath, kGoodList, &error));
    QCOMPARE(readAll(m_listPath), kGoodList);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"list.dat"});  // no leftovers

    const QString unwritable = m_dir->filePath(QStringLiteral("missing/list.dat"));
    QVERIFY(!telvane::writeChannelListFile(unwritable, kGoodList, &error));
    QVERIFY(error.contains(unwritable));
}

void ChannelListTest::firstStartDownloadsThenNextStartLoadsSilently()
{
    MessageCatcher messages;
    {
        auto window = makeWindow();
        QSignalSpy finished(window.get(), &MainWindow::channelListSyncFinished);
        window->loadChannelListAtStart();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(readAll(m_listPath), QByteArray::fromStdString(telvane::demo::sampleChannelList()));
        QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().text, QStringLiteral("恭喜！列表更新成功"));
        QCOMPARE(messages.messages.first().icon, QMessageBox::Information);
    }
    QCOMPARE(m_portal->hits("/up.asp"), 1);

    auto window = makeWindow();
    QSignalSpy loaded(window.get(), &MainWindow::channelListLoaded);
    window->loadChannelListAtStart();
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
    QTest::qWait(50);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(m_portal->hits("/up.asp"), 1);
}

void ChannelListTest::badFetchChangesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("reason");  // a part of the warning

    QTest::newRow("server error") << 500 << QByteArray("[]") << 0 << "HTTP 500";
    QTest::newRow("not found") << 404 << kGoodList << 0 << "HTTP 404";
    QTest::newRow("empty") << 200 << QByteArray() << 0 << "为空";
    QTest::newRow("malformed") << 200 << QByteArray("<html>oops</html>") << 0 << "格式错误";
    QTest::newRow("no items") << 200 << QByteArray("[]") << 0 << "没有任何频道";
    QTest::newRow("too large") << 200 << QByteArray(ChannelList::kMaxBytes + 1, '[') << 0 << "过大";
    QTest::newRow("timeout") << 200 << kGoodList << 1500 << "超时";
}

void ChannelListTest::badFetchChangesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(QString, reason);

    const QByteArray saved = QByteArray::fromStdString(telvane::demo::sampleChannelList());
    writeAll(m_listPath, saved);
    auto window = makeWindow(300);
    window->loadChannelListAtStart();
    const QStringList treeBefore = describe(window->channelTree());
    QCOMPARE(treeBefore.size(), 12);

    m_portal->setChannelListResponse(CannedResponse{status, body.toStdString(), delayMs});
    MessageCatcher messages;
    QVERIFY(syncAndWait(*window, false));

    QCOMPARE(readAll(m_listPath), saved);
    QCOMPARE(describe(window->channelTree()), treeBefore);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, QMessageBox::Warning);
    QVERIFY2(messages.messages.first().text.contains(reason), qPrintable(messages.messages.first().text));

    // The next good fetch goes through as usual.
    m_portal->setChannelListResponse(CannedResponse{200, kGoodList.toStdString(), 0});
    QVERIFY(syncAndWait(*window, true));
    QCOMPARE(readAll(m_listPath), kGoodList);
    QCOMPARE(describe(window->channelTree()), (QStringList{"新闻=0", " 新闻综合=101", "电影=7"}));
    QCOMPARE(messages.messages.last().text, QStringLiteral("恭喜！列表更新成功"));
}

void ChannelListTest::damagedFileAtStartIsKeptAndSyncTried()
{
    const QByteArray damaged = kGoodList.left(20);
    writeAll(m_listPath, damaged);
    m_portal->setChannelListResponse(CannedResponse{503, "", 0});
    MessageCatcher messages;
    auto window = makeWindow();
    QSignalSpy finished(window.get(), &MainWindow::channelListSyncFinished);
    window->loadChannelListAtStart();
    QVERIFY(finished.wait(10000));

    QCOMPARE(m_portal->hits("/up.asp"), 1);
    QCOMPARE(readAll(m_listPath), damaged);
    QCOMPARE(window->channelTree()->topLevelItemCount(), 0);
    QCOMPARE(messages.messages.size(), 2);
    QVERIFY(messages.messages[0].text.contains(m_listPath));
    QVERIFY(messages.messages[1].text.contains(QStringLiteral("HTTP 503")));
}

void ChannelListTest::listThatCannotBeSavedIsStillShown()
{
    m_listPath = m_dir->filePath(QStringLiteral("missing/list.dat"));
    MessageCatcher messages;
    auto window = makeWindow();
    QVERIFY(syncAndWait(*window, false));
    QCOMPARE(window->channelTree()->topLevelItemCount(), 3);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, QMessageBox::Warning);
    QVERIFY(messages.messages.first().text.contains(m_listPath));
}

QTEST_MAIN(ChannelListTest)
#include "tst_channellist.moc"
