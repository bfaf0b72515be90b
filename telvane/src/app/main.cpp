#include "ScreenshotTaker.h"

#include "telvane/AppIcon.h"
#include "telvane/CommandLine.h"
#include "telvane/MainWindow.h"
#include "telvane/WebPortalBrowser.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("telvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELVANE_VERSION));

    // Read the options before the GUI starts, so that --version and --help
    // work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const telvane::CommandLine commandLine =
        telvane::parseCommandLine(arguments, QProcessEnvironment::systemEnvironment());
    switch (commandLine.action) {
    case telvane::CommandLine::Action::ShowVersion:
    case telvane::CommandLine::Action::ShowHelp:
        std::printf("%s\n", qPrintable(commandLine.text));
        return 0;
    case telvane::CommandLine::Action::Error:
        std::fprintf(stderr, "telvane: %s\n", qPrintable(commandLine.text));
        return 2;
    case telvane::CommandLine::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("telvane"));
    QApplication::setWindowIcon(telvane::appIcon());

    telvane::MainWindow window(commandLine.config,
                               [](QWidget* parent) { return new telvane::WebPortalBrowser(parent); });
    window.show();
    QTimer::singleShot(0, &window, &telvane::MainWindow::loadChannelListAtStart);

    std::unique_ptr<telvane::ScreenshotTaker> screenshot;
    if (!commandLine.screenshotPath.isEmpty())
        screenshot = std::make_unique<telvane::ScreenshotTaker>(&window, window.portalBrowser(),
                                                                commandLine.screenshotPath);
    if (commandLine.exitAfterLoad) {
        QObject::connect(window.portalBrowser(), &telvane::PortalBrowser::loadFinished, &app, [](bool ok) {
            std::printf(ok ? "loaded\n" : "failed\n");
            std::fflush(stdout);
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
