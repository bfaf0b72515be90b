// SPDX-License-Identifier: LGPL-2.1-or-later
// The demo portal's channel video: the file the build made, how the portal
// serves it (whole and in byte ranges, as the web engine asks for it), and
// the pages when the file is missing or replaced.
#include "telvane/DemoPortal.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A status of 0 means that no HTTP status arrived, for instance because the portal could not be
// reached.
struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray contentRange;
    QByteArray body;
};

// Fetches an address and blocks until the answer is complete. The local event loop keeps this
// thread's events running while it waits. An empty range sends no Range header and so asks for the
// whole resource.
Answer get(const QString& address, const QByteArray& range = {}) {
    static QNetworkAccessManager network;
    QNetworkRequest request{QUrl(address)};
    if (!range.isEmpty()) request.setRawHeader("Range", range);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Gives up after ten seconds so that a silent portal cannot hang the run. The loop is also the
    // timer's context, so a timer still pending when this function returns is dropped with it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->rawHeader("Content-Type"), reply->rawHeader("Content-Range"), reply->readAll()};
}

// A file that cannot be opened gives the same result as an empty one, so the caller has to check
// the size, as initTestCase does.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The video element's source on a page, empty when it has none.
QString videoSource(const QByteArray& page) {
    // "[^>]*" keeps the match inside the opening tag: a src on a nested source element is not
    // found.
    const auto match = QRegularExpression(QStringLiteral("<video [^>]*src=\"([^\"]+)\""))
                           .match(QString::fromUtf8(page));
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

// Qt Test runs initTestCase first and then the slots in the order declared. They share one running
// portal, so a slot that gives it another video file has to put the built one back.
class DemoPortalTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void builtVideo();
    void videoServed_data();
    void videoServed();
    void pagesPlayTheVideo();
    void missingVideo();

private:
    telvane::demo::DemoPortal m_portal;
    QString m_base;
    // The built file's bytes, read once from disk; what the portal serves is compared with them.
    QByteArray m_video;
};

// If a check fails here, Qt Test runs none of the other slots, so they can rely on the portal, the
// base address and the bytes.
void DemoPortalTest::initTestCase() {
    QVERIFY(m_portal.start());
    m_base = QStringLiteral("http://%1").arg(QString::fromStdString(m_portal.authority()));
    m_video = readAll(QString::fromStdString(telvane::demo::builtChannelVideoFile()));
    // The size also guarantees that the ranges in videoServed_data, up to byte 1123 and the last
    // 500 bytes, lie inside the file.
    QVERIFY2(m_video.size() > 10000,
             qPrintable(QString::fromStdString(telvane::demo::builtChannelVideoFile())));
}

void DemoPortalTest::builtVideo() {
    // A few seconds of VP8 with Opus sound, in WebM.
    QProcess probe;
    // Needs ffprobe on the PATH. It prints plain key=value lines, without section headings, which
    // the checks below search.
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name:format=format_name,duration"),
                 QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"),
                 QString::fromStdString(telvane::demo::builtChannelVideoFile())});
    // Also false when ffprobe could not be started.
    QVERIFY(probe.waitForFinished(20000));
    const QString facts = QString::fromUtf8(probe.readAllStandardOutput());
    // The order of the streams does not matter. ffprobe has one format name for Matroska and WebM
    // together, hence the pair.
    QVERIFY2(facts.contains(QStringLiteral("codec_name=vp8")) &&
                 facts.contains(QStringLiteral("codec_name=opus")) &&
                 facts.contains(QStringLiteral("format_name=matroska,webm")),
             qPrintable(facts));
    // Without a numeric duration the capture is empty and converts to 0, which fails the check
    // below.
    const double seconds = QRegularExpression(QStringLiteral("duration=([0-9.]+)"))
                               .match(facts)
                               .captured(1)
                               .toDouble();
    QVERIFY2(seconds >= 3 && seconds <= 6, qPrintable(facts));
    QVERIFY(m_video.size() < 1024 * 1024);
}

void DemoPortalTest::videoServed_data() {
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("length");  // -1: to the end
    // The last two rows depend on the real size, so m_video must be filled before the rows are
    // built.
    const qsizetype size = m_video.size();
    QTest::newRow("whole") << QByteArray() << 200 << qsizetype(0) << qsizetype(-1);
    // An open range over the whole file still has to be answered as partial content, with 206 and
    // not 200.
    QTest::newRow("from the start")
        << QByteArray("bytes=0-") << 206 << qsizetype(0) << qsizetype(-1);
    // Both ends of a byte range are inclusive: 100 to 1123 is 1024 bytes.
    QTest::newRow("middle") << QByteArray("bytes=100-1123") << 206 << qsizetype(100)
                            << qsizetype(1024);
    // A suffix range counts from the end: for a file of 50000 bytes it starts at 49500.
    QTest::newRow("last bytes") << QByteArray("bytes=-500") << 206 << size - 500 << qsizetype(500);
    // The range starts ten bytes after the end, so nothing can be served. The zeros are
    // placeholders, as videoServed returns before it uses them.
    QTest::newRow("past the end") << QByteArray("bytes=") + QByteArray::number(size + 10) + "-"
                                  << 416 << qsizetype(0) << qsizetype(0);
}

void DemoPortalTest::videoServed() {
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, length);
    const Answer answer =
        get(m_base + QString::fromLatin1(telvane::demo::kChannelVideoPath), range);
    QCOMPARE(answer.status, status);
    if (status == 416) return;
    QCOMPARE(answer.contentType, QByteArray("video/webm"));
    // A length of -1 makes mid() take everything from the given position.
    const QByteArray expected = m_video.mid(from, length);
    QCOMPARE(answer.body.size(), expected.size());
    // QVERIFY, unlike QCOMPARE, does not print the two values, which are binary video here.
    QVERIFY(answer.body == expected);
    if (status == 206) {
        // Content-Range names the last byte, not the one after it, hence the -1: the "middle" row
        // gives 100 + 1024 - 1 = 1123.
        QCOMPARE(answer.contentRange, QByteArray("bytes ") + QByteArray::number(from) + '-' +
                                          QByteArray::number(from + expected.size() - 1) + '/' +
                                          QByteArray::number(m_video.size()));
    }
}

void DemoPortalTest::pagesPlayTheVideo() {
    // Both the home page and a live page carry the player on the portal's video.
    for (const QString& path : {QStringLiteral("/Home"), QStringLiteral("/live.asp?id=202")}) {
        const Answer page = get(m_base + path);
        QCOMPARE(page.status, 200);
        const QString source = videoSource(page.body);
        // Only the start is compared, since the address may carry more after the path to tell one
        // file from another.
        QVERIFY2(source.startsWith(QString::fromLatin1(telvane::demo::kChannelVideoPath)),
                 qPrintable(path));
        for (const char* attribute : {" autoplay", " loop", " controls", "id=\"fullscreen\""})
            QVERIFY2(page.body.contains(attribute), attribute);
        // Uses the address exactly as the page gives it, so whatever follows the path must still
        // lead to the video.
        QVERIFY(get(m_base + source).body == m_video);
    }

    // Another file under the same name gets another address, so that no
    // cache plays the old one.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.webm"));
    QVERIFY(QFile::copy(QString::fromStdString(telvane::demo::builtChannelVideoFile()), copy));
    const QString before = videoSource(get(m_base + QStringLiteral("/live.asp?id=1")).body);
    m_portal.setChannelVideoFile(copy.toStdString());
    {
        // The inner block closes the file, and so writes out the four extra bytes, before the page
        // is asked for again.
        QFile file(copy);
        QVERIFY(file.open(QIODevice::Append));
        file.write("more");
    }
    const QString after = videoSource(get(m_base + QStringLiteral("/live.asp?id=1")).body);
    // Put back before the checks: a failed QVERIFY leaves the slot at once, and the shared portal
    // would keep a path into a deleted directory.
    m_portal.setChannelVideoFile(telvane::demo::builtChannelVideoFile());
    // An empty address would also differ from the old one, so it is ruled out first.
    QVERIFY(!after.isEmpty());
    QVERIFY(after != before);
}

// Four ways to have no video: a path that does not exist, an empty file, a directory and an empty
// path. The pages must still load with 200 and show the notice, while the video's own address
// gives 404.
void DemoPortalTest::missingVideo() {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.webm"));
    // Opening for writing creates the file with no bytes in it; the temporary object closes it
    // again.
    QFile(empty).open(QIODevice::WriteOnly);
    const QStringList files = {dir.filePath(QStringLiteral("missing.webm")), empty, dir.path(),
                               QString()};
    for (const QString& file : files) {
        m_portal.setChannelVideoFile(file.toStdString());
        for (const QString& path : {QStringLiteral("/Home"), QStringLiteral("/live.asp?id=7")}) {
            const Answer page = get(m_base + path);
            QCOMPARE(page.status, 200);
            QVERIFY2(videoSource(page.body).isEmpty(), qPrintable(file));
            // This compares raw bytes, so the page has to be sent in the same encoding as this
            // source file.
            QVERIFY2(page.body.contains("演示节目的视频不可用"), qPrintable(file));
        }
        const Answer video = get(m_base + QString::fromLatin1(telvane::demo::kChannelVideoPath));
        QCOMPARE(video.status, 404);
        QVERIFY2(video.body.startsWith("演示节目的视频不可用"), video.body.constData());
    }
    m_portal.setChannelVideoFile(telvane::demo::builtChannelVideoFile());
}

QTEST_MAIN(DemoPortalTest)
#include "tst_demoportal.moc"
