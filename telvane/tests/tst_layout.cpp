// The window's controls, ApplyLayout and the display modes.
#include "FakeBrowser.h"

#include "telvane/Addresses.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/MainWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

using telvane::MainWindow;

namespace {

// Each test gets its own window, so no mode or size carries over. The factory puts in a
// FakeBrowser, which the fullscreen test relies on for its cast.
std::unique_ptr<MainWindow> makeWindow() {
    return std::make_unique<MainWindow>(telvane::ShellConfig{},
                                        [](QWidget* parent) { return new FakeBrowser(parent); });
}

// Maps the words in the table's "modes" column to window calls. QFAIL returns from this helper
// only, so an unknown word is recorded as a failure while layoutTable goes on to its comparisons.
void runMode(MainWindow& window, const QString& mode) {
    if (mode == QLatin1String("initial"))
        window.initialMode();
    else if (mode == QLatin1String("compact"))
        window.compactMode();
    else if (mode == QLatin1String("hideList"))
        window.hideList();
    else if (mode == QLatin1String("showList"))
        window.showList();
    else if (mode == QLatin1String("p2p"))
        window.openP2PPage(telvane::Page::FirstP2P);
    else
        QFAIL(qPrintable(QStringLiteral("unknown mode ") + mode));
}

}  // namespace

// layoutTable calls the window's handlers directly on a window that is never shown, which gives
// exact numbers. The tests that show a window wait with QTRY_ macros, since the window system may
// apply sizes later.
class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void designPositionsAtStart();
    void layoutTable_data();
    void layoutTable();
    void sizeChangeFollowsClientArea();
    void initialModeResizesWindow();
    void pageFullScreenFillsTheScreenAndKeepsTheKeys();
};

void LayoutTest::designPositionsAtStart() {
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Telvane网络电视"));
    // The client size stays 0 until a size change is reported, so the positions below are the
    // fixed starting ones and not computed from it.
    QCOMPARE(window->clientWidth(), 0);
    QCOMPARE(window->clientHeight(), 0);
    QCOMPARE(window->portalBrowser()->geometry(), QRect(0, 0, 576, 368));
    QCOMPARE(window->channelTree()->geometry(), QRect(556, 0, 226, 368));
    QCOMPARE(window->playBar()->geometry(), QRect(0, 367, 786, 50));
    QCOMPARE(window->playBar()->title(), QString());
    QCOMPARE(window->channelNumberBox()->geometry(), QRect(8, 13, 96, 27));
    QCOMPARE(window->channelNumberBox()->text(), QStringLiteral("请输入频道编号"));
    QCOMPARE(window->playButton()->geometry(), QRect(119, 13, 40, 27));
    QCOMPARE(window->playButton()->text(), QStringLiteral("播 放"));
    QCOMPARE(window->statusLabel()->geometry(), QRect(504, 16, 254, 24));
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("版本：4.0"));
    QCOMPARE(window->channelNumberBox()->parentWidget(), window->playBar());
    QCOMPARE(window->playButton()->parentWidget(), window->playBar());
    QCOMPARE(window->statusLabel()->parentWidget(), window->playBar());

    // The outer size counts the frame, when there is one (the pass under a
    // window manager); the client area is what the frame leaves.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Position and size may arrive after the window is exposed. The frame margins are read only
    // once this holds.
    QTRY_COMPARE(window->frameGeometry(), QRect(50, 50, 786, 470));
    const QMargins frame = window->windowHandle()->frameMargins();
    QCOMPARE(window->size(), QSize(786, 470).shrunkBy(frame));
}

void LayoutTest::layoutTable_data() {
    QTest::addColumn<QSize>("client");  // invalid: no size change yet
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QRect>("browser");
    QTest::addColumn<QRect>("tree");
    QTest::addColumn<QRect>("bar");
    QTest::addColumn<int>("labelLeft");

    // A default QSize is -1 x -1 and so invalid, unlike 0 x 0; layoutTable then skips the size
    // change.
    const QSize none;
    // With list and bar shown, the browser is 786 - 226 + 20 = 580 wide and 417 - 50 + 5 = 372
    // high, so it reaches 20 pixels under the list and 5 under the bar. The label starts at 786 -
    // 30 - 254 = 502.
    QTest::newRow("first size change") << QSize(786, 417) << QStringList{} << QRect(0, 0, 580, 372)
                                       << QRect(560, 0, 226, 372) << QRect(0, 367, 786, 50) << 502;
    QTest::newRow("initial, wide")
        << QSize(1000, 600) << QStringList{"initial"} << QRect(0, 0, 794, 555)
        << QRect(774, 0, 226, 555) << QRect(0, 550, 1000, 50) << 716;
    // List width and bar height drop to 0 but the overlaps stay: 800 + 20 = 820 and 500 + 5 = 505.
    // The bar keeps its top at 500 - 50 = 450.
    QTest::newRow("compact") << QSize(800, 500) << QStringList{"compact"} << QRect(0, 0, 820, 505)
                             << QRect(800, 0, 0, 505) << QRect(0, 450, 800, 0) << 516;
    QTest::newRow("list hidden") << QSize(800, 500) << QStringList{"hideList"}
                                 << QRect(0, 0, 820, 455) << QRect(800, 0, 0, 455)
                                 << QRect(0, 450, 800, 50) << 516;
    QTest::newRow("hidden then shown")
        << QSize(800, 500) << QStringList{"hideList", "showList"} << QRect(0, 0, 594, 455)
        << QRect(574, 0, 226, 455) << QRect(0, 450, 800, 50) << 516;
    // showList brings back the width of 226 only; the height stays 505 because the bar is still 0
    // high.
    QTest::newRow("list after compact keeps bar hidden")
        << QSize(800, 500) << QStringList{"compact", "showList"} << QRect(0, 0, 594, 505)
        << QRect(574, 0, 226, 505) << QRect(0, 450, 800, 0) << 516;
    QTest::newRow("p2p page") << QSize(640, 360) << QStringList{"p2p"} << QRect(0, 0, 660, 365)
                              << QRect(640, 0, 0, 365) << QRect(0, 310, 640, 0) << 356;
    QTest::newRow("p2p then initial")
        << QSize(640, 360) << QStringList{"p2p", "initial"} << QRect(0, 0, 434, 315)
        << QRect(414, 0, 226, 315) << QRect(0, 310, 640, 50) << 356;
    // The client counts as 0 x 0 here, so only the overlaps of 20 and 5 remain for the browser,
    // and the label lands at 0 - 284.
    QTest::newRow("mode before first size change")
        << none << QStringList{"compact"} << QRect(0, 0, 20, 5) << QRect(0, 0, 0, 5)
        << QRect(0, -50, 0, 0) << -284;
    // 30 - 45 would be negative, so the height stops at 0, while the bar's top may go above the
    // window: 30 - 50 = -20.
    QTest::newRow("client lower than 45") << QSize(300, 30) << QStringList{} << QRect(0, 0, 94, 0)
                                          << QRect(74, 0, 226, 0) << QRect(0, -20, 300, 50) << 16;
    // 150 - 206 is negative, so the browser's width stops at 0. The list is placed 20 left of the
    // browser's right edge, giving -20 and not 150 - 226 = -76.
    QTest::newRow("client narrower than the tree")
        << QSize(150, 200) << QStringList{} << QRect(0, 0, 0, 155) << QRect(-20, 0, 226, 155)
        << QRect(0, 150, 150, 50) << -134;
}

void LayoutTest::layoutTable() {
    QFETCH(QSize, client);
    QFETCH(QStringList, modes);

    auto window = makeWindow();  // not shown: only the handlers move things
    // The size goes in before the modes, so each mode lays out against a known client area.
    if (client.isValid()) window->clientAreaResized(client.width(), client.height());
    for (const QString& mode : modes) runMode(*window, mode);

    QTEST(window->portalBrowser()->geometry(), "browser");
    QTEST(window->channelTree()->geometry(), "tree");
    QTEST(window->playBar()->geometry(), "bar");
    QTEST(window->statusLabel()->x(), "labelLeft");
    QCOMPARE(window->statusLabel()->y(), 16);
    // The number box and play button keep their starting places inside the bar in every row, even
    // where the bar is 0 high.
    QCOMPARE(window->channelNumberBox()->geometry(), QRect(8, 13, 96, 27));
    QCOMPARE(window->playButton()->geometry(), QRect(119, 13, 40, 27));
}

void LayoutTest::sizeChangeFollowsClientArea() {
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(900, 600);
    const QWidget* client = window->centralWidget();
    QTRY_COMPARE(window->clientWidth(), client->width());
    QCOMPARE(window->clientHeight(), client->height());
    // The window starts at most 786 wide, so a width over 800 shows that the new size has arrived.
    QVERIFY(client->width() > 800 && client->height() > 500);

    const int w = client->width();
    const int h = client->height();
    QCOMPARE(window->channelTree()->geometry(), QRect(w - 226, 0, 226, h - 45));
    QCOMPARE(window->portalBrowser()->geometry(), QRect(0, 0, w - 206, h - 45));
    QCOMPARE(window->playBar()->geometry(), QRect(0, h - 50, w, 50));
    // QRect::right() is left + width - 1, hence the + 1. The label's right edge stays 30 short of
    // the client's.
    QCOMPARE(window->statusLabel()->geometry().right() + 1, w - 30);
}

void LayoutTest::initialModeResizesWindow() {
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(1000, 700);
    // Opening a P2P page first makes initialMode start from a different page and a larger window.
    window->openP2PPage(telvane::Page::SecondP2P);
    QTRY_COMPARE(window->clientWidth(), window->centralWidget()->width());

    window->initialMode();
    QTRY_COMPARE(window->frameGeometry().size(), QSize(768, 470));
    // The client area can follow the frame later, so w and h are read only after the two widths
    // agree.
    QTRY_COMPARE(window->clientWidth(), window->centralWidget()->width());
    const int w = window->clientWidth();
    const int h = window->clientHeight();
    QCOMPARE(w, window->width());
    QCOMPARE(window->channelTree()->geometry(), QRect(w - 226, 0, 226, h - 45));
    QCOMPARE(window->playBar()->geometry(), QRect(0, h - 50, w, 50));
}

// Also under a window manager that ignores the request for fullscreen (twm).
void LayoutTest::pageFullScreenFillsTheScreenAndKeepsTheKeys() {
    auto window = makeWindow();
    // Fixes the answer about the tray, so that hiding with F8 at the end does not depend on the
    // desktop running the test.
    window->setTrayAvailableCheck([] { return true; });
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The starting size must have settled before normalGeometry is taken, as the geometry after
    // Esc is compared with it.
    QTRY_COMPARE(window->frameGeometry().size(), telvane::kDesign.startOuterSize);
    const QRect normalGeometry = window->geometry();
    auto* browser = static_cast<FakeBrowser*>(window->portalBrowser());

    emit browser->fullScreenChanged(true);
    QVERIFY(window->menuBar()->isHidden());
    QTRY_COMPARE(window->geometry(), window->screen()->geometry());
    // With the menu bar hidden, the client area takes the window's full height.
    QTRY_COMPARE(window->clientHeight(), window->height());
    // The page covers the screen exactly: none of it lies past the edges.
    QTRY_COMPARE(window->portalBrowser()->geometry(),
                 QRect(0, 0, window->clientWidth(), window->clientHeight()));

    // The keys of the hidden menu bar still work.
    QTest::keyClick(window.get(), Qt::Key_F5);
    QCOMPARE(browser->reloads, 1);
    QTest::keyClick(window.get(), Qt::Key_F6);
    QCOMPARE(browser->address(),
             QUrl(telvane::pageAddress(window->config().hosts, telvane::Page::Home)));

    // Esc gives the window back as it was.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(!window->isPageFullScreen());
    QVERIFY(!window->menuBar()->isHidden());
    QTRY_COMPARE(window->geometry(), normalGeometry);

    // Esc has ended fullscreen, so it is entered again to show that F8 hides the window from there
    // too.
    emit browser->fullScreenChanged(true);
    QTest::keyClick(window.get(), Qt::Key_F8);
    QVERIFY(window->isHidden());
}

// The test class is declared in this source file, so its moc output has to be included here.
QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
