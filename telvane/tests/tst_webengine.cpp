// The shell with the real web engine against the demo portal: start page,
// playing a channel, reloading (also after a failed load), the page's
// fullscreen and pages that ask for a new window. Runs offscreen and once
// more under Xvfb.
#include "MessageCatcher.h"

#include "telvane/ChannelListFile.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/DemoPortal.h"
#include "telvane/MainWindow.h"
#include "telvane/WebPortalBrowser.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

using telvane::MainWindow;

namespace {

const char* const kSchemes[] = {"http", "https", "smb", "ftp", "data", "foo", "about", "mailto",
                                "file", "tel", "news", "irc"};

QVariant runJavaScript(QWebEngineView* view, const QString& script)
{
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

bool waitForLoad(telvane::PortalBrowser* browser, const std::function<void()>& action, bool expectOk = true)
{
    QSignalSpy spy(browser, &telvane::PortalBrowser::loadFinished);
    action();
    return spy.wait(20000) && spy.first().first().toBool() == expectOk;
}

// True once the browser area of the window shows more than a plain background.
bool browserShowsContent(QWidget* window, QWidget* browser)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QImage image = window->grab().toImage();
        const QRect area(browser->mapTo(window, QPoint(0, 0)), browser->size());
        QSet<QRgb> colours;
        for (int y = area.top(); y < area.bottom(); y += 5)
            for (int x = area.left(); x < area.right(); x += 5)
                colours.insert(image.pixel(x, y));
        if (colours.size() > 8)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A left click on an element of the page, as a user's: pages may go
// fullscreen only on a user's action.
void clickElement(QWebEngineView* view, const QString& id)
{
    const QJsonObject box = QJsonDocument::fromJson(
        runJavaScript(view, QStringLiteral("const e = document.getElementById('%1'); e.scrollIntoView();"
                                           "JSON.stringify(e.getBoundingClientRect())")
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
    explicit Shell(const QString& host, const QString& listPath)
    {
        telvane::ShellConfig config;
        config.hosts = {host, host, host};
        config.channelListPath = listPath;
        window = std::make_unique<MainWindow>(config, [&](QWidget* parent) {
            browser = new telvane::WebPortalBrowser(config.hosts, parent);
            firstLoad = std::make_unique<QSignalSpy>(browser, &telvane::PortalBrowser::loadFinished);
            return browser;
        });
        window->show();
        window->activateWindow();
    }

    telvane::WebPortalBrowser* browser = nullptr;
    std::unique_ptr<QSignalSpy> firstLoad;
    std::unique_ptr<MainWindow> window;
};

} // namespace

class WebEngineTest : public QObject {
    Q_OBJECT
public slots:
    void openOutside(const QUrl& url) { m_outside.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void portalPagesInTheShell();
    void reloadAfterFailedLoad();
    void pageFullScreen();
    void newWindows();

private:
    QString m_listPath;
    QTemporaryDir m_dir;
    QList<QUrl> m_outside;
};

void WebEngineTest::initTestCase()
{
    m_listPath = m_dir.filePath(QStringLiteral("list.dat"));
    QString error;
    QVERIFY(telvane::writeChannelListFile(m_listPath, QByteArray::fromStdString(telvane::demo::sampleChannelList()),
                                          &error));
    // Every scheme a page might try reaches this test instead of the desktop.
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openOutside");
}

void WebEngineTest::cleanupTestCase()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void WebEngineTest::portalPagesInTheShell()
{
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

void WebEngineTest::reloadAfterFailedLoad()
{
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

void WebEngineTest::pageFullScreen()
{
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start());
    Shell shell(QString::fromStdString(portal.authority()), m_listPath);
    MainWindow& window = *shell.window;
    QVERIFY(shell.firstLoad->wait(20000));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.channelNumberBox()->setText(QStringLiteral("101"));
    QVERIFY(waitForLoad(shell.browser, [&] { window.playChannel(); }));

    // The player's fullscreen button.
    QSignalSpy fullScreen(shell.browser, &telvane::PortalBrowser::fullScreenChanged);
    clickElement(shell.browser->view(), QStringLiteral("fullscreen"));
    QVERIFY(fullScreen.wait(10000));
    QCOMPARE(fullScreen.first().first().toBool(), true);
    QVERIFY(window.isPageFullScreen());
    QVERIFY(window.menuBar()->isHidden());
    QCOMPARE(window.channelTree()->width(), 0);
    QCOMPARE(window.playBar()->height(), 0);

    // Esc gives the screen back, and the window its list and bar; the page
    // learns it too.
    QWebEnginePage* page = shell.browser->view()->page();
    runJavaScript(shell.browser->view(),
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
}

void WebEngineTest::newWindows()
{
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
    m_outside.clear();

    // A page of the service opens in the same browser.
    QVERIFY(waitForLoad(shell.browser,
                        [&] { runJavaScript(view, QStringLiteral("window.open('/cs.htm', '_blank'); 1")); }));
    QCOMPARE(shell.browser->address(), service);

    // A page that, as it loads, asks for outside addresses of every kind
    // gets none to the desktop: no handler runs, no box shows, one quiet
    // line says so. The service page it opens last marks the end.
    const QStringList grabs = {
        "http://elsewhere.test/a", "https://elsewhere.test/b", "smb://elsewhere.test/share", "ftp://elsewhere.test/f",
        "data:text/html,<p>x</p>", "foo:bar", "about:blank", "mailto:a@elsewhere.test", "file:///etc/passwd",
        "tel:123", "news:elsewhere", "irc://elsewhere.test/x"};
    QString script;
    for (const QString& address : grabs)
        script += QStringLiteral("window.open('%1');").arg(address);
    const QString html = QStringLiteral("<body onload=\"%1 window.open('/cs.htm?end')\">"
                                        "<iframe src='foo:frame'></iframe><iframe src='smb://elsewhere.test/f'></iframe>")
                             .arg(script);
    QVERIFY(waitForLoad(shell.browser, [&] { view->setHtml(html, portalPage); }));
    QSignalSpy loads(shell.browser, &telvane::PortalBrowser::loadFinished);
    const QUrl end(QStringLiteral("http://%1/cs.htm?end").arg(host));
    while (shell.browser->address() != end)
        QVERIFY(loads.wait(20000));
    QCOMPARE(m_outside, QList<QUrl>());
    QVERIFY(messages.messages.isEmpty());
    const QString status = shell.window->statusLabel()->text();
    QVERIFY2(status.contains(QStringLiteral("已阻止")) && !status.contains(QLatin1Char('\n')), qPrintable(status));

    // A user's click on an outside link reaches the desktop's browser, once,
    // and the page stays. The page takes clicks once it has drawn.
    QVERIFY(waitForLoad(shell.browser, [&] {
        view->setHtml(QStringLiteral("<a id='out' href='http://elsewhere.test/x' target='_blank' style='display:block;"
                                     "padding:40px;font-size:40px;background:#36c;color:#fff'>外部网站</a>"),
                      portalPage);
    }));
    QVERIFY(browserShowsContent(shell.window.get(), shell.browser));
    const QUrl linkPage = shell.browser->address();
    QSignalSpy handedOut(shell.browser, &telvane::PortalBrowser::outsideAddressRequested);
    clickElement(view, QStringLiteral("out"));
    QVERIFY(handedOut.wait(10000));
    QCOMPARE(m_outside, QList<QUrl>{QUrl(QStringLiteral("http://elsewhere.test/x"))});
    QCOMPARE(shell.browser->address(), linkPage);
    QVERIFY(messages.messages.isEmpty());
}

QTEST_MAIN(WebEngineTest)
#include "tst_webengine.moc"
