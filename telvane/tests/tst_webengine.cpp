// SPDX-License-Identifier: LGPL-2.1-or-later
// The shell with the real web engine against the demo portal: start page,
// playing a channel (its video runs, with sound, on screen), reloading (also
// after a failed load), the page's fullscreen with the video playing, and
// pages that ask for a new window. Runs offscreen and once more under Xvfb.
#include "MessageCatcher.h"

#include "telvane/ChannelListFile.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/DemoPortal.h"
#include "telvane/MainWindow.h"
#include "telvane/OutsideOpener.h"
#include "telvane/WebPortalBrowser.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

using telvane::MainWindow;

namespace {

const char* const kSchemes[] = {"http",  "https",  "smb",  "ftp", "data", "foo",
                                "about", "mailto", "file", "tel", "news", "irc"};

QVariant runJavaScript(QWebEngineView* view, const QString& script) {
    QVariant result;
    QEventLoop loop;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Lets the event loop run; QTest's own waits slow the web engine down.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

telvane::PageVideo inspectVideo(telvane::WebPortalBrowser* browser) {
    telvane::PageVideo video;
    QEventLoop loop;
    browser->inspectVideo([&](const telvane::PageVideo& answer) {
        video = answer;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return video;
}

QString describe(const telvane::PageVideo& video) {
    return QStringLiteral(
               "video present %1, playing %2, at %3 s, readyState %4, error '%5', area %6,%7 %8x%9")
        .arg(video.present)
        .arg(video.playing)
        .arg(video.time)
        .arg(video.readyState)
        .arg(video.error)
        .arg(video.area.x())
        .arg(video.area.y())
        .arg(video.area.width())
        .arg(video.area.height());
}

// The page's video once it plays in view, or as it stands after 20 s.
telvane::PageVideo waitForPlayingVideo(telvane::WebPortalBrowser* browser) {
    telvane::PageVideo video;
    for (int attempt = 0; attempt < 100; ++attempt) {
        video = inspectVideo(browser);
        if ((video.playing && !video.area.isEmpty()) || !video.error.isEmpty()) break;
        pause(200);
    }
    return video;
}

// The upper two thirds of the video as the window shows it: the player's
// controls over the lower part come and go by themselves.
QImage videoPicture(QWidget* window, telvane::WebPortalBrowser* browser, const QRect& videoArea) {
    const QRect area(browser->mapTo(window, videoArea.topLeft()),
                     QSize(videoArea.width(), videoArea.height() * 2 / 3));
    return window->grab(area).toImage();
}

int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Two pictures of the playing video a second apart: both drawn, and
// different.
void verifyPictureMoves(QWidget* window, telvane::WebPortalBrowser* browser,
                        const QRect& videoArea) {
    const QImage first = videoPicture(window, browser, videoArea);
    pause(1000);
    const QImage second = videoPicture(window, browser, videoArea);
    QVERIFY2(
        colourCount(first) > 8 && colourCount(second) > 8,
        qPrintable(
            QStringLiteral("%1 and %2 colours").arg(colourCount(first)).arg(colourCount(second))));
    QVERIFY2(first != second, "the video's picture did not change in a second");
}

// True once the picture, letterboxed on a screen that is not as wide as
// the video, reaches from the window's left edge to its right one.
bool pictureFillsWidth(QWidget* window) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QImage image = window->grab().toImage();
        const QRgb letterbox = image.pixel(image.width() / 2, 1);
        const int middle = image.height() / 2;
        if (image.pixel(2, middle) != letterbox &&
            image.pixel(image.width() - 3, middle) != letterbox)
            return true;
        pause(100);
    }
    return false;
}

bool waitForLoad(telvane::PortalBrowser* browser, const std::function<void()>& action,
                 bool expectOk = true) {
    QSignalSpy spy(browser, &telvane::PortalBrowser::loadFinished);
    action();
    return spy.wait(20000) && spy.first().first().toBool() == expectOk;
}

// True once the browser area of the window shows more than a plain background.
bool browserShowsContent(QWidget* window, QWidget* browser) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QImage image = window->grab().toImage();
        const QRect area(browser->mapTo(window, QPoint(0, 0)), browser->size());
        QSet<QRgb> colours;
        for (int y = area.top(); y < area.bottom(); y += 5)
            for (int x = area.left(); x < area.right(); x += 5) colours.insert(image.pixel(x, y));
        if (colours.size() > 8) return true;
        QTest::qWait(100);
    }
    return false;
}

// A left click on an element of the page, as a user's: pages may go
// fullscreen only on a user's action.
void clickElement(QWebEngineView* view, const QString& id) {
    const QJsonObject box =
        QJsonDocument::fromJson(
            runJavaScript(
                // A function of its own: a second "const" at the top level of
                // the same page would throw.
                view, QStringLiteral("(() => { const e = document.getElementById('%1');"
                                     " e.scrollIntoView();"
                                     " return JSON.stringify(e.getBoundingClientRect()); })()")
                          .arg(id))
                .toString()
                .toUtf8())
            .object();
    const QPoint centre(int(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                        int(box.value("y").toDouble() + box.value("height").toDouble() / 2));
    QWidget* target = view->focusProxy();
    QTest::mouseClick(target, Qt::LeftButton, {}, centre);
}

// The shell on the demo portal, with the real browser, shown and active.
struct Shell {
    explicit Shell(const QString& host, const QString& listPath) {
        telvane::ShellConfig config;
        config.hosts = {host, host, host};
        config.channelListPath = listPath;
        window = std::make_unique<MainWindow>(config, [&](QWidget* parent) {
            browser = new telvane::WebPortalBrowser(config.hosts, parent);
            firstLoad =
                std::make_unique<QSignalSpy>(browser, &telvane::PortalBrowser::loadFinished);
            return browser;
        });
        window->show();
        window->activateWindow();
    }

    telvane::WebPortalBrowser* browser = nullptr;
    std::unique_ptr<QSignalSpy> firstLoad;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class WebEngineTest : public QObject {
    Q_OBJECT
public slots:
    void openOutside(const QUrl& url) { m_outside.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void portalPagesInTheShell();
    void channelsPlay();
    void reloadAfterFailedLoad();
    void pageFullScreen();
    void newWindows();

private:
    QString m_listPath;
    QTemporaryDir m_dir;
    QList<QUrl> m_outside;
};

void WebEngineTest::initTestCase() {
    m_listPath = m_dir.filePath(QStringLiteral("list.dat"));
    QString error;
    QVERIFY(telvane::writeChannelListFile(
        m_listPath, QByteArray::fromStdString(telvane::demo::sampleChannelList()), &error));
    // Every scheme a page might try reaches this test instead of the desktop.
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openOutside");
}

void WebEngineTest::cleanupTestCase() {
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void WebEngineTest::portalPagesInTheShell() {
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start());
    const QString host = QString::fromStdString(portal.authority());
    MessageCatcher messages;
    Shell shell(host, m_listPath);
    telvane::WebPortalBrowser* browser = shell.browser;
    MainWindow& window = *shell.window;
    window.loadChannelListAtStart();

    // The start page.
    QVERIFY(shell.firstLoad->wait(20000));
    QCOMPARE(shell.firstLoad->first().first().toBool(), true);
    QCOMPARE(browser->address(), QUrl(QStringLiteral("http://%1/Home").arg(host)));
    QCOMPARE(runJavaScript(browser->view(), QStringLiteral("document.title")).toString(),
             QString::fromUtf8(telvane::demo::kHomePageTitle));
    QCOMPARE(window.channelTree()->topLevelItemCount(), 3);
    QVERIFY(browserShowsContent(&window, browser));

    // Playing a channel loads its live page.
    window.channelNumberBox()->setText(QStringLiteral("202"));
    QVERIFY(waitForLoad(browser, [&] { window.playChannel(); }));
    QCOMPARE(browser->address(), QUrl(QStringLiteral("http://%1/live.asp?id=202").arg(host)));
    QCOMPARE(runJavaScript(browser->view(), QStringLiteral("document.title")).toString(),
             QStringLiteral("直播 - 频道 202"));
    QCOMPARE(portal.hits("/live.asp"), 1);

    // "刷新窗口" asks the server again and stays on the same address.
    QVERIFY(waitForLoad(browser, [&] { window.reloadPage(); }));
    QCOMPARE(portal.hits("/live.asp"), 2);
    QCOMPARE(browser->address(), QUrl(QStringLiteral("http://%1/live.asp?id=202").arg(host)));

    // And a P2P page, reloaded the same way.
    QVERIFY(waitForLoad(browser, [&] { window.openP2PPage(telvane::Page::FirstP2P); }));
    QVERIFY(waitForLoad(browser, [&] { window.reloadPage(); }));
    QCOMPARE(portal.hits("/iframe/qvx.html"), 2);
    QVERIFY(messages.messages.isEmpty());
}

void WebEngineTest::channelsPlay() {
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start());
    Shell shell(QString::fromStdString(portal.authority()), m_listPath);
    MainWindow& window = *shell.window;
    telvane::WebPortalBrowser* browser = shell.browser;
    window.loadChannelListAtStart();
    QVERIFY(shell.firstLoad->wait(20000));

    // The start page plays a channel by itself, with its sound on.
    telvane::PageVideo video = waitForPlayingVideo(browser);
    QVERIFY2(video.playing && !video.area.isEmpty(), qPrintable(describe(video)));
    QVERIFY(!video.muted);
    verifyPictureMoves(&window, browser, video.area);
    QVERIFY(portal.hits(telvane::demo::kChannelVideoPath) > 0);

    // A channel of the tree, then a number typed and the play button: each
    // live page plays.
    QTreeWidgetItem* channel = window.channelTree()->topLevelItem(1)->child(1);
    QCOMPARE(channel->text(0), QStringLiteral("足球频道"));
    window.channelTree()->setCurrentItem(channel);
    QVERIFY(
        waitForLoad(browser, [&] { emit window.channelTree()->itemDoubleClicked(channel, 0); }));
    QCOMPARE(browser->address().query(), QStringLiteral("id=202"));
    video = waitForPlayingVideo(browser);
    QVERIFY2(video.playing && !video.area.isEmpty(), qPrintable(describe(video)));

    window.channelNumberBox()->setText(QStringLiteral("301"));
    QVERIFY(waitForLoad(browser, [&] { QTest::mouseClick(window.playButton(), Qt::LeftButton); }));
    QCOMPARE(browser->address().query(), QStringLiteral("id=301"));
    video = waitForPlayingVideo(browser);
    QVERIFY2(video.playing && !video.area.isEmpty(), qPrintable(describe(video)));
    QVERIFY(!video.muted);
    verifyPictureMoves(&window, browser, video.area);

    // It loops: near its end, the clip goes on from its start.
    const double nearEnd =
        runJavaScript(browser->view(),
                      QStringLiteral("const v = document.getElementById('player');"
                                     "v.currentTime = v.duration - 0.3; v.duration - 0.3"))
            .toDouble();
    QVERIFY(nearEnd > 1);
    pause(1200);
    video = inspectVideo(browser);
    QVERIFY2(video.playing && video.time < nearEnd, qPrintable(describe(video)));

    // Without its video file the page says why instead of playing.
    portal.setChannelVideoFile(m_dir.filePath(QStringLiteral("missing.webm")).toStdString());
    QVERIFY(waitForLoad(browser, [&] { window.reloadPage(); }));
    QVERIFY(!inspectVideo(browser).present);
    const QString text =
        runJavaScript(browser->view(), QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(text.contains(QStringLiteral("演示节目的视频不可用")) &&
                 text.contains(QStringLiteral("missing.webm")),
             qPrintable(text));

    // A file that is no video: the player's error, in the page's line and
    // to whoever asks.
    portal.setChannelVideoFile(m_listPath.toStdString());
    QVERIFY(waitForLoad(browser, [&] { window.reloadPage(); }));
    video = waitForPlayingVideo(browser);
    QVERIFY2(!video.playing && video.error.startsWith(QStringLiteral("MediaError")),
             qPrintable(describe(video)));
    const QString note =
        runJavaScript(browser->view(),
                      QStringLiteral("document.getElementById('player-note').textContent"))
            .toString();
    QVERIFY2(note.startsWith(QStringLiteral("无法播放")), qPrintable(note));
}

void WebEngineTest::reloadAfterFailedLoad() {
    // A free port, with nothing listening on it yet.
    int port = 0;
    {
        telvane::demo::DemoPortal probe;
        QVERIFY(probe.start());
        port = probe.port();
    }
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    Shell shell(host, m_listPath);
    QVERIFY(shell.firstLoad->wait(20000));
    QCOMPARE(shell.firstLoad->first().first().toBool(), false);
    QVERIFY(QTest::qWaitForWindowActive(shell.window.get()));

    // The browser's own error page speaks the user's language.
    const QString errorText =
        runJavaScript(shell.browser->view(), QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(errorText.contains(QStringLiteral("无法访问")), qPrintable(errorText));

    // The portal comes up; F5 brings its page.
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start(port));
    QVERIFY(waitForLoad(shell.browser, [&] { QTest::keyClick(shell.window.get(), Qt::Key_F5); }));
    QCOMPARE(portal.hits("/Home"), 1);
    QCOMPARE(runJavaScript(shell.browser->view(), QStringLiteral("document.title")).toString(),
             QString::fromUtf8(telvane::demo::kHomePageTitle));
}

void WebEngineTest::pageFullScreen() {
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start());
    Shell shell(QString::fromStdString(portal.authority()), m_listPath);
    MainWindow& window = *shell.window;
    QVERIFY(shell.firstLoad->wait(20000));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.channelNumberBox()->setText(QStringLiteral("101"));
    QVERIFY(waitForLoad(shell.browser, [&] { window.playChannel(); }));
    telvane::PageVideo video = waitForPlayingVideo(shell.browser);
    QVERIFY2(video.playing, qPrintable(describe(video)));

    // The player's fullscreen button: the video takes the page, the page
    // the window, the window the screen, and the video plays on.
    QSignalSpy fullScreen(shell.browser, &telvane::PortalBrowser::fullScreenChanged);
    clickElement(shell.browser->view(), QStringLiteral("fullscreen"));
    QVERIFY(fullScreen.wait(10000));
    QCOMPARE(fullScreen.first().first().toBool(), true);
    QVERIFY(window.isPageFullScreen());
    QVERIFY(window.menuBar()->isHidden());
    QCOMPARE(window.channelTree()->width(), 0);
    QCOMPARE(window.playBar()->height(), 0);
    QCOMPARE(runJavaScript(shell.browser->view(), QStringLiteral("document.fullscreenElement.id"))
                 .toString(),
             QStringLiteral("player"));
    const QRect screenArea = window.screen()->geometry();
    for (int attempt = 0; attempt < 50 && window.geometry() != screenArea; ++attempt) pause(100);
    QCOMPARE(window.geometry(), screenArea);
    video = inspectVideo(shell.browser);
    QVERIFY2(video.playing, qPrintable(describe(video)));
    QCOMPARE(video.area, QRect(QPoint(0, 0), shell.browser->size()));
    const QRect browserInWindow(shell.browser->mapTo(&window, QPoint(0, 0)), shell.browser->size());
    QVERIFY2(browserInWindow.contains(window.rect()), qPrintable(describe(video)));
    QVERIFY(pictureFillsWidth(&window));
    verifyPictureMoves(&window, shell.browser, video.area);

    // Esc gives the screen back, and the window its list and bar; the page
    // learns it too.
    QWebEnginePage* page = shell.browser->view()->page();
    runJavaScript(
        shell.browser->view(),
        QStringLiteral("document.onfullscreenchange = () => {"
                       " document.title = document.fullscreenElement ? 'full' : 'left'; }; 1"));
    QSignalSpy titles(page, &QWebEnginePage::titleChanged);
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(fullScreen.wait(10000));
    QCOMPARE(fullScreen.last().first().toBool(), false);
    QVERIFY(!window.isPageFullScreen());
    QVERIFY(!window.menuBar()->isHidden());
    QCOMPARE(window.channelTree()->width(), 226);
    QCOMPARE(window.playBar()->height(), 50);
    QVERIFY(titles.size() == 1 || titles.wait(10000));
    QCOMPARE(titles.first().first().toString(), QStringLiteral("left"));
    video = inspectVideo(shell.browser);
    QVERIFY2(video.playing && !video.area.isEmpty(), qPrintable(describe(video)));
    QVERIFY(window.geometry() != screenArea);
}

void WebEngineTest::newWindows() {
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start());
    const QString host = QString::fromStdString(portal.authority());
    MessageCatcher messages;
    Shell shell(host, m_listPath);
    QVERIFY(shell.firstLoad->wait(20000));
    QVERIFY(QTest::qWaitForWindowActive(shell.window.get()));
    QWebEngineView* view = shell.browser->view();
    const QUrl service(QStringLiteral("http://%1/cs.htm").arg(host));
    const QUrl portalPage(QStringLiteral("http://%1/test").arg(host));
    // What the shell hands to the desktop's opener is recorded, never opened.
    shell.window->outsideOpener()->setProgram(
        QStandardPaths::findExecutable(QStringLiteral("true")));
    connect(shell.window->outsideOpener(), &telvane::OutsideOpener::started, this,
            [this](const QUrl& address) { m_outside.append(address); });
    m_outside.clear();

    // A page of the service opens in the same browser.
    QVERIFY(waitForLoad(shell.browser, [&] {
        runJavaScript(view, QStringLiteral("window.open('/cs.htm', '_blank'); 1"));
    }));
    QCOMPARE(shell.browser->address(), service);

    // A page that, as it loads, asks for outside addresses of every kind
    // gets none to the desktop: no handler runs, no box shows, one quiet
    // line says so. The service page it opens last marks the end.
    const QStringList grabs = {"http://elsewhere.test/a",
                               "https://elsewhere.test/b",
                               "smb://elsewhere.test/share",
                               "ftp://elsewhere.test/f",
                               "data:text/html,<p>x</p>",
                               "foo:bar",
                               "about:blank",
                               "mailto:a@elsewhere.test",
                               "file:///etc/passwd",
                               "tel:123",
                               "news:elsewhere",
                               "irc://elsewhere.test/x"};
    QString script;
    for (const QString& address : grabs)
        script += QStringLiteral("window.open('%1');").arg(address);
    const QString html =
        QStringLiteral(
            "<body onload=\"%1 window.open('/cs.htm?end')\">"
            "<iframe src='foo:frame'></iframe><iframe src='smb://elsewhere.test/f'></iframe>")
            .arg(script);
    QVERIFY(waitForLoad(shell.browser, [&] { view->setHtml(html, portalPage); }));
    QSignalSpy loads(shell.browser, &telvane::PortalBrowser::loadFinished);
    const QUrl end(QStringLiteral("http://%1/cs.htm?end").arg(host));
    while (shell.browser->address() != end) QVERIFY(loads.wait(20000));
    QCOMPARE(m_outside, QList<QUrl>());
    QVERIFY(messages.messages.isEmpty());
    const QString status = shell.window->statusLabel()->text();
    QVERIFY2(status.contains(QStringLiteral("已阻止")) && !status.contains(QLatin1Char('\n')),
             qPrintable(status));

    // A user's click on an outside link reaches the desktop's browser, once,
    // and the page stays. The page takes clicks once it has drawn.
    QVERIFY(waitForLoad(shell.browser, [&] {
        view->setHtml(
            QStringLiteral(
                "<a id='out' href='http://elsewhere.test/x' target='_blank' style='display:block;"
                "padding:40px;font-size:40px;background:#36c;color:#fff'>外部网站</a>"),
            portalPage);
    }));
    QVERIFY(browserShowsContent(shell.window.get(), shell.browser));
    const QUrl linkPage = shell.browser->address();
    QSignalSpy handedOut(shell.browser, &telvane::PortalBrowser::outsideAddressRequested);
    // The page may drop the first click that comes right after its first
    // picture: the click is given again, after a pause longer than a click
    // takes to arrive.
    for (int attempt = 0; attempt < 3 && handedOut.isEmpty(); ++attempt) {
        clickElement(view, QStringLiteral("out"));
        handedOut.wait(5000);
    }
    QCOMPARE(handedOut.size(), 1);
    QCOMPARE(m_outside, QList<QUrl>{QUrl(QStringLiteral("http://elsewhere.test/x"))});
    QCOMPARE(shell.browser->address(), linkPage);
    QVERIFY(messages.messages.isEmpty());
}

QTEST_MAIN(WebEngineTest)
#include "tst_webengine.moc"
