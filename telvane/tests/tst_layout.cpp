// SPDX-License-Identifier: LGPL-2.1-or-later
// The window's controls, ApplyLayout and the display modes.
#include "FakeBrowser.h"

#include "telvane/Addresses.h"
#include "telvane/ChannelNumberBox.h"
#include "telvane/CommandLine.h"
#include "telvane/MainWindow.h"
#include "telvane/WindowPlacement.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

using telvane::MainWindow;

namespace {

// Without a settings path the window starts as designed, as with
// --no-restore.
std::unique_ptr<MainWindow> makeWindow(const QString& settingsPath = QString()) {
    telvane::ShellConfig config;
    config.windowSettingsPath = settingsPath;
    // Each window gets a FakeBrowser, which is what makes the static_cast of portalBrowser() in
    // the tests below valid.
    return std::make_unique<MainWindow>(config,
                                        [](QWidget* parent) { return new FakeBrowser(parent); });
}

// The whole of `inner` lies on `outer`.
bool within(const QRect& inner, const QRect& outer) { return outer.contains(inner, false); }

// Turns a mode name from the "modes" column of layoutTable_data into the call on the window. An
// unknown name marks the test as failed, so a misspelt row does not pass unnoticed.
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

// Each slot makes its own windows, and those that save a window use their own temporary directory,
// so no state passes from one test to the next. Checks on shown windows often use the QTRY macros,
// because a window manager may apply moves and sizes later.
class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void designPositionsAtStart();
    void layoutTable_data();
    void layoutTable();
    void sizeChangeFollowsClientArea();
    void initialModeResizesWindow();
    void pageFullScreenFillsTheScreenAndKeepsTheKeys();
    void windowFullScreenFillsTheScreen();
    void fitToScreens_data();
    void fitToScreens();
    void windowComesBackAsLeft();
    void windowComesBackOnASmallerScreen();
    void displayModeComesBack_data();
    void displayModeComesBack();
    void damagedSettingsStartAsDesigned();
    void minimumSizeKeepsTheBarApart();
    void noRestoreOption();
};

void LayoutTest::designPositionsAtStart() {
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Telvane网络电视"));
    // The client size stays 0 until the first size change is reported; until then the controls
    // stand at their design positions and not at computed ones.
    QCOMPARE(window->clientWidth(), 0);
    QCOMPARE(window->clientHeight(), 0);
    // The browser ends at 576 and the tree starts at 556: they overlap by 20 pixels, as they also
    // do in the computed layouts.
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
    // The box, the button and the label are children of the bar, so the positions checked above
    // are relative to the bar and not to the window.
    QCOMPARE(window->channelNumberBox()->parentWidget(), window->playBar());
    QCOMPARE(window->playButton()->parentWidget(), window->playBar());
    QCOMPARE(window->statusLabel()->parentWidget(), window->playBar());

    // The outer size counts the frame, when there is one (the pass under a
    // window manager); the client area is what the frame leaves.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(window->frameGeometry(), QRect(50, 50, 786, 470));
    // Read only after the window is exposed, as the frame is not known earlier. Without a window
    // manager the margins are zero and the size is the full 786x470.
    const QMargins frame = window->windowHandle()->frameMargins();
    QCOMPARE(window->size(), QSize(786, 470).shrunkBy(frame));
}

// The rows follow one rule. For a client of w by h, with the list and bar shown, the browser is w
// - 206 by h - 45; hiding the list makes it w + 20 wide, and hiding the bar makes it h + 5 high.
// Negative sizes become 0. The tree starts 20 pixels before the browser's right edge, and the
// bar's top is at h - 50, even when its height is 0.
void LayoutTest::layoutTable_data() {
    QTest::addColumn<QSize>("client");  // invalid: no size change yet
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QRect>("browser");
    QTest::addColumn<QRect>("tree");
    QTest::addColumn<QRect>("bar");
    // The client width less 284, which is the label's width of 254 and a margin of 30: 786 gives
    // 502.
    QTest::addColumn<int>("labelLeft");
    QTest::addColumn<bool>("listShown");  // as the window would be kept
    QTest::addColumn<bool>("barShown");

    // A default QSize is -1 by -1 and so not valid, which makes layoutTable skip the size change.
    const QSize none;
    QTest::newRow("first size change")
        << QSize(786, 417) << QStringList{} << QRect(0, 0, 580, 372) << QRect(560, 0, 226, 372)
        << QRect(0, 367, 786, 50) << 502 << true << true;
    // 1000 - 206 = 794 for the browser, whose right edge less 20 puts the tree at 774.
    QTest::newRow("initial, wide")
        << QSize(1000, 600) << QStringList{"initial"} << QRect(0, 0, 794, 555)
        << QRect(774, 0, 226, 555) << QRect(0, 550, 1000, 50) << 716 << true << true;
    // With the list and bar both hidden the browser reaches past the client area, by 20 pixels on
    // the right and 5 at the bottom.
    QTest::newRow("compact") << QSize(800, 500) << QStringList{"compact"} << QRect(0, 0, 820, 505)
                             << QRect(800, 0, 0, 505) << QRect(0, 450, 800, 0) << 516 << false
                             << false;
    QTest::newRow("list hidden") << QSize(800, 500) << QStringList{"hideList"}
                                 << QRect(0, 0, 820, 455) << QRect(800, 0, 0, 455)
                                 << QRect(0, 450, 800, 50) << 516 << false << true;
    QTest::newRow("hidden then shown")
        << QSize(800, 500) << QStringList{"hideList", "showList"} << QRect(0, 0, 594, 455)
        << QRect(574, 0, 226, 455) << QRect(0, 450, 800, 50) << 516 << true << true;
    // showList brings back the list alone; the bar that compact mode hid stays hidden, so the
    // height remains h + 5.
    QTest::newRow("list after compact keeps bar hidden")
        << QSize(800, 500) << QStringList{"compact", "showList"} << QRect(0, 0, 594, 505)
        << QRect(574, 0, 226, 505) << QRect(0, 450, 800, 0) << 516 << true << false;
    QTest::newRow("p2p page") << QSize(640, 360) << QStringList{"p2p"} << QRect(0, 0, 660, 365)
                              << QRect(640, 0, 0, 365) << QRect(0, 310, 640, 0) << 356 << false
                              << false;
    // Unlike showList, the initial mode brings back both the list and the bar.
    QTest::newRow("p2p then initial")
        << QSize(640, 360) << QStringList{"p2p", "initial"} << QRect(0, 0, 434, 315)
        << QRect(414, 0, 226, 315) << QRect(0, 310, 640, 50) << 356 << true << true;
    // The mode is applied to a client size still at 0 by 0, so the browser gets just the 20 and 5
    // extra pixels, and the bar and label land at negative positions.
    QTest::newRow("mode before first size change")
        << none << QStringList{"compact"} << QRect(0, 0, 20, 5) << QRect(0, 0, 0, 5)
        << QRect(0, -50, 0, 0) << -284 << false << false;
    // 30 - 45 is below zero, so the browser and tree get height 0. The bar's top is not limited in
    // this way and goes to 30 - 50 = -20.
    QTest::newRow("client lower than 45")
        << QSize(300, 30) << QStringList{} << QRect(0, 0, 94, 0) << QRect(74, 0, 226, 0)
        << QRect(0, -20, 300, 50) << 16 << true << true;
    // 150 - 206 is below zero, so the browser's width is 0. The tree follows that limited width
    // and starts at 0 - 20 = -20, not at 150 - 226 = -76.
    QTest::newRow("client narrower than the tree")
        << QSize(150, 200) << QStringList{} << QRect(0, 0, 0, 155) << QRect(-20, 0, 226, 155)
        << QRect(0, 150, 150, 50) << -134 << true << true;
}

void LayoutTest::layoutTable() {
    QFETCH(QSize, client);
    QFETCH(QStringList, modes);

    auto window = makeWindow();  // not shown: only the handlers move things
    if (client.isValid()) window->clientAreaResized(client.width(), client.height());
    // The modes run after the size change and in the order listed, so each acts on the layout the
    // one before it left.
    for (const QString& mode : modes) runMode(*window, mode);

    QTEST(window->portalBrowser()->geometry(), "browser");
    QTEST(window->channelTree()->geometry(), "tree");
    QTEST(window->playBar()->geometry(), "bar");
    QTEST(window->statusLabel()->x(), "labelLeft");
    QTEST(window->currentPlacement().listShown, "listShown");
    QTEST(window->currentPlacement().barShown, "barShown");
    // The label's height in the bar, the number box and the button do not depend on the client
    // size or the mode, so they are checked here and not in the table.
    QCOMPARE(window->statusLabel()->y(), 16);
    QCOMPARE(window->channelNumberBox()->geometry(), QRect(8, 13, 96, 27));
    QCOMPARE(window->playButton()->geometry(), QRect(119, 13, 40, 27));
}

void LayoutTest::sizeChangeFollowsClientArea() {
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(900, 600);
    const QWidget* client = window->centralWidget();
    // Waits until the window has taken in the new size; the positions below are computed from it.
    QTRY_COMPARE(window->clientWidth(), client->width());
    QCOMPARE(window->clientHeight(), client->height());
    // Rules out the starting size, whose width of 786 is below 800. The limits leave room for the
    // menu bar and a frame.
    QVERIFY(client->width() > 800 && client->height() > 500);

    const int w = client->width();
    const int h = client->height();
    QCOMPARE(window->channelTree()->geometry(), QRect(w - 226, 0, 226, h - 45));
    QCOMPARE(window->portalBrowser()->geometry(), QRect(0, 0, w - 206, h - 45));
    QCOMPARE(window->playBar()->geometry(), QRect(0, h - 50, w, 50));
    // QRect::right() is the last pixel inside, hence the + 1. For a width of 900 the label runs
    // from 616 up to 870, which is 900 - 30.
    QCOMPARE(window->statusLabel()->geometry().right() + 1, w - 30);
}

void LayoutTest::initialModeResizesWindow() {
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(1000, 700);
    // A P2P page hides the list and the bar, so the checks at the end show that initialMode brings
    // both back as well as changing the size.
    window->openP2PPage(telvane::Page::SecondP2P);
    QTRY_COMPARE(window->clientWidth(), window->centralWidget()->width());

    window->initialMode();
    // This is the outer size, frame included. Its width is 768, not the 786 that the window starts
    // with.
    QTRY_COMPARE(window->frameGeometry().size(), QSize(768, 470));
    QTRY_COMPARE(window->clientWidth(), window->centralWidget()->width());
    const int w = window->clientWidth();
    const int h = window->clientHeight();
    // The client area is as wide as the window itself: nothing stands beside it.
    QCOMPARE(w, window->width());
    QCOMPARE(window->channelTree()->geometry(), QRect(w - 226, 0, 226, h - 45));
    QCOMPARE(window->playBar()->geometry(), QRect(0, h - 50, w, 50));
}

// Also under a window manager that ignores the request for fullscreen (twm).
void LayoutTest::pageFullScreenFillsTheScreenAndKeepsTheKeys() {
    auto window = makeWindow();
    // Makes the tray count as available whatever desktop runs the test; the F8 at the end has to
    // hide the window.
    window->setTrayAvailableCheck([] { return true; });
    window->show();
    // Qt matches a window's shortcuts only while that window is active, so the key presses below
    // depend on this.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Waits for the start size to settle, so that the geometry noted next is the one that Esc has
    // to bring back.
    QTRY_COMPARE(window->frameGeometry().size(), telvane::kDesign.startOuterSize);
    const QRect normalGeometry = window->geometry();
    auto* browser = static_cast<FakeBrowser*>(window->portalBrowser());

    // Stands for the page itself asking for fullscreen.
    emit browser->fullScreenChanged(true);
    QVERIFY(window->menuBar()->isHidden());
    // Compares the geometry and not the window state, since a window manager that ignores the
    // request still has to end up with a window filling the screen.
    QTRY_COMPARE(window->geometry(), window->screen()->geometry());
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

    // Enters fullscreen a second time, to check that F8 also hides the window from there and not
    // only from its normal state.
    emit browser->fullScreenChanged(true);
    QTest::keyClick(window.get(), Qt::Key_F8);
    QVERIFY(window->isHidden());
}

// F11, also under a window manager that ignores the request (twm).
void LayoutTest::windowFullScreenFillsTheScreen() {
    auto window = makeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(window->frameGeometry().size(), telvane::kDesign.startOuterSize);
    const QRect normalGeometry = window->geometry();

    QTest::keyClick(window.get(), Qt::Key_F11);
    QTRY_COMPARE(window->geometry(), window->screen()->geometry());
    // Here the menu bar stays visible, unlike when the page asks for fullscreen.
    QVERIFY(!window->menuBar()->isHidden());
    QTest::keyClick(window.get(), Qt::Key_F11);
    QTRY_COMPARE(window->geometry(), normalGeometry);
}

// A rectangle is kept where it is if it fits. Otherwise it is limited to the screen's size, grown
// to the minimum where the screen allows that, and moved by no more than it takes to lie inside.
void LayoutTest::fitToScreens_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");  // available areas, the primary first
    QTest::addColumn<QRect>("fitted");

    const QList<QRect> one = {QRect(0, 0, 1920, 1040)};
    const QList<QRect> two = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    QTest::newRow("on screen: unchanged")
        << QRect(100, 80, 900, 600) << one << QRect(100, 80, 900, 600);
    // 1500 + 900 passes the right edge at 1920, so the left side moves to 1920 - 900 = 1020.
    QTest::newRow("partly off the right edge: moved in")
        << QRect(1500, 80, 900, 600) << one << QRect(1020, 80, 900, 600);
    QTest::newRow("above the top: moved down")
        << QRect(100, -50, 900, 600) << one << QRect(100, 0, 900, 600);
    // The second area runs from 1920 to 3200, and 2000 to 2800 lies inside it.
    QTest::newRow("on the second screen: stays there")
        << QRect(2000, 100, 800, 500) << two << QRect(2000, 100, 800, 500);
    // The same rectangle without its screen: x becomes 1920 - 800 = 1120, while y already fits and
    // stays 100.
    QTest::newRow("second screen gone: onto the primary")
        << QRect(2000, 100, 800, 500) << one << QRect(1120, 100, 800, 500);
    // Both sides are larger than the area, so the size becomes the area's own and the only place
    // left is its corner.
    QTest::newRow("smaller screen: shrunk and moved")
        << QRect(200, 100, 1600, 1000) << QList<QRect>{QRect(0, 0, 1024, 740)}
        << QRect(0, 0, 1024, 740);
    // A scale factor of 2 halves the screen in Qt's pixels.
    QTest::newRow("scale factor 2") << QRect(300, 200, 1200, 800)
                                    << QList<QRect>{QRect(0, 0, 960, 520)} << QRect(0, 0, 960, 520);
    QTest::newRow("below the minimum: grown")
        << QRect(10, 10, 100, 50) << one << QRect(10, 10, 480, 230);
    // The screen's size wins over the minimum: 400 by 200 is kept although 480 by 230 is asked
    // for.
    QTest::newRow("screen below the minimum: the screen")
        << QRect(0, 0, 800, 600) << QList<QRect>{QRect(0, 0, 400, 200)} << QRect(0, 0, 400, 200);
    // The available area starts at x = 64, so the window moves right by 64 and keeps its size.
    QTest::newRow("panel on the left: kept clear")
        << QRect(0, 0, 800, 600) << QList<QRect>{QRect(64, 0, 1856, 1080)}
        << QRect(64, 0, 800, 600);
}

void LayoutTest::fitToScreens() {
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, fitted);
    // The minimum is fixed here, so the expected values do not depend on the window's own design
    // sizes.
    QCOMPARE(telvane::fitToScreens(saved, screens, QSize(480, 230)), fitted);
}

// Also under a window manager: the frame it draws is counted.
void LayoutTest::windowComesBackAsLeft() {
    QTemporaryDir dir;
    // The subdirectory does not exist yet, so saving has to create it.
    const QString settings = dir.filePath(QStringLiteral("telvane/window.conf"));
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    // Counted from the available area's corner, so that a panel on the screen does not push the
    // window away from the place tested.
    const QRect left(screenArea.topLeft() + QPoint(40, 30), QSize(640, 420));
    {
        auto window = makeWindow(settings);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Lets the start placement finish first; arriving late, it could undo the move and resize
        // below.
        QTRY_COMPARE(window->frameGeometry().size(), telvane::kDesign.startOuterSize);
        const QMargins frame = window->windowHandle()->frameMargins();
        window->move(left.topLeft());
        // move() places the frame, but resize() sets the size without it, so the margins come off
        // to make the outer size 640x420.
        window->resize(left.size().shrunkBy(frame));
        QTRY_COMPARE(window->frameGeometry(), left);
        // Changes the mode from the one at start, so the second window can only show it if it was
        // saved.
        window->hideList();
        window->close();
    }
    QVERIFY(QFile::exists(settings));

    auto window = makeWindow(settings);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(window->frameGeometry(), left);
    QCOMPARE(window->channelTree()->width(), 0);
    QCOMPARE(window->playBar()->height(), 50);
    // The start page stays the portal.
    QCOMPARE(static_cast<FakeBrowser*>(window->portalBrowser())->addresses.size(), 1);
}

void LayoutTest::windowComesBackOnASmallerScreen() {
    // Left on a screen larger than this one, partly beyond its edges.
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("window.conf"));
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    telvane::SavedWindow saved;
    // On a 1920x1080 area this starts at 1619, 879, so only a corner of the saved window would be
    // visible, and its size exceeds the area both ways.
    saved.frame = QRect(screenArea.right() - 300, screenArea.bottom() - 200, 2400, 1600);
    QVERIFY(telvane::saveWindow(settings, saved));

    auto window = makeWindow(settings);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The whole window is on the screen, frame and play bar included.
    QTRY_VERIFY2(within(window->frameGeometry(), screenArea),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
    // Waits for the layout to follow the final size before the bar is measured.
    QTRY_COMPARE(window->clientWidth(), window->centralWidget()->width());
    const QWidget* bar = window->playBar();
    // The bar's own geometry is relative to its parent, so it is mapped to screen coordinates
    // before the comparison.
    QVERIFY(within(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()), screenArea));
}

void LayoutTest::displayModeComesBack_data() {
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("listShown");
    QTest::addColumn<bool>("barShown");

    QTest::newRow("compact") << false << false << false << false;
    QTest::newRow("list hidden, bar shown") << false << false << false << true;
    QTest::newRow("maximised") << true << false << true << true;
    QTest::newRow("fullscreen (F11)") << false << true << true << true;
}

// Writes the saved state directly with saveWindow, so each row tests the loading apart from how a
// window comes into that state.
void LayoutTest::displayModeComesBack() {
    QFETCH(bool, maximized);
    QFETCH(bool, fullScreen);
    QFETCH(bool, listShown);
    QFETCH(bool, barShown);

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("window.conf"));
    telvane::SavedWindow saved;
    saved.frame =
        QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(20, 20),
              QSize(600, 400));
    saved.maximized = maximized;
    saved.fullScreen = fullScreen;
    saved.listShown = listShown;
    saved.barShown = barShown;
    QVERIFY(telvane::saveWindow(settings, saved));

    auto window = makeWindow(settings);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->channelTree()->width(), listShown ? 226 : 0);
    QCOMPARE(window->playBar()->height(), barShown ? 50 : 0);
    // The window manager may grant these states some time after the window is exposed, so both are
    // waited for.
    QTRY_COMPARE(window->isWindowFullScreen(), fullScreen);
    QTRY_COMPARE(window->windowState().testFlag(Qt::WindowMaximized), maximized);

    // Closed again, it keeps the same: the place before any fullscreen or
    // maximising, and the mode.
    const telvane::SavedWindow again = window->currentPlacement();
    QCOMPARE(again.maximized, maximized);
    QCOMPARE(again.fullScreen, fullScreen);
    QCOMPARE(again.listShown, listShown);
    QCOMPARE(again.barShown, barShown);
    // The frame is compared only in the rows for a window that is neither maximised nor
    // fullscreen.
    if (!maximized && !fullScreen) QTRY_COMPARE(window->currentPlacement().frame, saved.frame);
}

void LayoutTest::damagedSettingsStartAsDesigned() {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("window.conf"));
    {
        // QSettings writes the file when it is destroyed at the end of this block, before it is
        // loaded below.
        QSettings damaged(settings, QSettings::IniFormat);
        damaged.setValue(QStringLiteral("window/frame"), QStringLiteral("not a rectangle"));
    }
    // A value that is not a rectangle must count as no saved window, so that the window falls back
    // to its design position and size.
    QVERIFY(!telvane::loadSavedWindow(settings));
    auto window = makeWindow(settings);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(window->frameGeometry(), QRect(QPoint(50, 50), telvane::kDesign.startOuterSize));
}

void LayoutTest::minimumSizeKeepsTheBarApart() {
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Asks for less than the minimum, so what the window ends up with is its smallest size.
    window->resize(100, 60);
    QTRY_COMPARE(window->clientWidth(), window->centralWidget()->width());
    QVERIFY(window->clientWidth() >= telvane::kDesign.minimumClientSize.width());
    QVERIFY(window->clientHeight() >= telvane::kDesign.minimumClientSize.height());
    const QRect box = window->channelNumberBox()->geometry();
    const QRect button = window->playButton()->geometry();
    const QRect label = window->statusLabel()->geometry();
    QVERIFY(!box.intersects(button));
    // The button's last pixel is 158 and the label starts at the client width less 284, so this
    // holds only if the minimum client width is above 442.
    QVERIFY2(label.left() > button.right(), qPrintable(QString::number(label.left())));
    QVERIFY(label.right() < window->playBar()->width());
}

void LayoutTest::noRestoreOption() {
    // The environment is built from nothing, so the paths do not depend on the user running the
    // test.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    const QString program = QStringLiteral("telvane");
    QCOMPARE(telvane::parseCommandLine({program}, environment).config.windowSettingsPath,
             QStringLiteral("/home/u/.config/telvane/window.conf"));
    // HOME is still set, so this shows that XDG_CONFIG_HOME takes precedence over it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/cfg"));
    QCOMPARE(telvane::parseCommandLine({program}, environment).config.windowSettingsPath,
             QStringLiteral("/cfg/telvane/window.conf"));
    // The option must leave the path empty even though both variables could supply one. An empty
    // path is also what makeWindow uses for a window that starts as designed.
    const telvane::CommandLine plain =
        telvane::parseCommandLine({program, QStringLiteral("--no-restore")}, environment);
    QCOMPARE(plain.action, telvane::CommandLine::Action::Run);
    QCOMPARE(plain.config.windowSettingsPath, QString());
}

// The main function made here creates the application object that widgets need. The .moc include
// below is required because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
