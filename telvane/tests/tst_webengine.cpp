// The shell with the real web engine against the demo portal: start page,
// playing a channel, reloading. Runs offscreen and once more under Xvfb.
#include "MessageCatcher.h"

#include "telvane/ChannelListFile.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/DemoPortal.h"
#include "telvane/MainWindow.h"
#include "telvane/WebPortalBrowser.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

using telvane::MainWindow;

namespace {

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

bool waitForLoad(telvane::PortalBrowser* browser, const std::function<void()>& action)
{
    QSignalSpy spy(browser, &telvane::PortalBrowser::loadFinished);
    action();
    return spy.wait(20000) && spy.first().first().toBool();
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

} // namespace

class WebEngineTest : public QObject {
    Q_OBJECT
private slots:
    void portalPagesInTheShell();
};

void WebEngineTest::portalPagesInTheShell()
{
    telvane::demo::DemoPortal portal;
    QVERIFY(portal.start());
    QTemporaryDir dir;
    const QString listPath = dir.filePath(QStringLiteral("list.dat"));
    QString error;
    QVERIFY(telvane::writeChannelListFile(listPath, QByteArray::fromStdString(telvane::demo::sampleChannelList()),
                                          &error));

    telvane::ShellConfig config;
    const QString host = QString::fromStdString(portal.authority());
    config.hosts = {host, host, host};
    config.channelListPath = listPath;

    MessageCatcher messages;
    telvane::WebPortalBrowser* browser = nullptr;
    QSignalSpy* firstLoad = nullptr;
    MainWindow window(config, [&](QWidget* parent) {
        browser = new telvane::WebPortalBrowser(parent);
        firstLoad = new QSignalSpy(browser, &telvane::PortalBrowser::loadFinished);
        return browser;
    });
    std::unique_ptr<QSignalSpy> firstLoadOwner(firstLoad);
    window.show();
    window.loadChannelListAtStart();

    // The start page.
    QVERIFY(firstLoad->wait(20000));
    QCOMPARE(firstLoad->first().first().toBool(), true);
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

QTEST_MAIN(WebEngineTest)
#include "tst_webengine.moc"
