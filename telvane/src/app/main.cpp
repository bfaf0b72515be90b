// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ScreenshotTaker.h"

#include "telvane/AppIcon.h"
#include "telvane/CommandLine.h"
#include "telvane/MainWindow.h"
#include "telvane/WebPortalBrowser.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// An argv built from a list, for QApplication, which keeps using it for as
// long as it lives.
class ArgumentVector {
public:
    // Fills m_storage completely before taking any pointer, so the pointers lead to the bytes that
    // stay in it. A null pointer closes the array, as C expects of argv, but is not counted: two
    // arguments give three pointers and a count of 2.
    explicit ArgumentVector(const QStringList& arguments) {
        for (const QString& argument : arguments) m_storage.push_back(argument.toLocal8Bit());
        for (QByteArray& argument : m_storage) m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
        m_count = static_cast<int>(m_storage.size());
    }

    // A reference, because QApplication takes argc by reference and lowers it when it removes
    // options it has recognised.
    int& count() { return m_count; }
    char** values() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_pointers;
    int m_count = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    // These setters are static and need no application object, so name and version are set before
    // the options are parsed.
    QCoreApplication::setApplicationName(QStringLiteral("telvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELVANE_VERSION));

    // Read the options before the GUI starts, so that --version and --help
    // work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const telvane::CommandLine commandLine =
        telvane::parseCommandLine(arguments, QProcessEnvironment::systemEnvironment());
    // Version and help go to stdout with exit status 0, a bad command line to stderr with 2.
    // Status 1 is left for a page that failed, so a calling script can tell the two apart.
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

    // Qt takes its own options from these; the web engine reads its switches
    // after "--webEngineArgs".
    QStringList appArguments = commandLine.toolkitArguments;
    // The marker must come after the toolkit's options, since what follows it is read as engine
    // switches. Without switches the marker is left out too.
    if (!commandLine.webEngineArguments.isEmpty())
        appArguments << QStringLiteral("--webEngineArgs") << commandLine.webEngineArguments;
    // Declared before app so that it is destroyed after it: QApplication keeps referring to this
    // count and these pointers.
    ArgumentVector appArgv(appArguments);
    QApplication app(appArgv.count(), appArgv.values());
    QGuiApplication::setDesktopFileName(QStringLiteral("telvane"));
    QApplication::setWindowIcon(telvane::appIcon());

    const telvane::Hosts hosts = commandLine.config.hosts;
    telvane::WebPortalBrowser* browser = nullptr;
    // The factory also notes the browser under its concrete type, because ScreenshotTaker needs a
    // WebPortalBrowser. It must have run by the time the window is constructed, since the pointer
    // is used below.
    telvane::MainWindow window(commandLine.config, [&hosts, &browser](QWidget* parent) {
        browser = new telvane::WebPortalBrowser(hosts, parent);
        return browser;
    });
    window.show();
    // A zero timer fires only once app.exec() runs the event loop, so the download starts after
    // show() and after the connections below are made.
    QTimer::singleShot(0, &window, &telvane::MainWindow::loadChannelListAtStart);

    // Declared after window, so it is destroyed first and its plain pointers to window and browser
    // do not outlive them.
    std::unique_ptr<telvane::ScreenshotTaker> screenshot;
    if (!commandLine.screenshotPath.isEmpty())
        screenshot = std::make_unique<telvane::ScreenshotTaker>(&window, browser,
                                                                commandLine.screenshotPath);
    if (commandLine.exitAfterLoad) {
        // The first load to end, good or bad, ends the program. The status tells which: 0 for
        // loaded, 1 for failed.
        QObject::connect(window.portalBrowser(), &telvane::PortalBrowser::loadFinished, &app,
                         [](bool ok) {
                             std::printf(ok ? "loaded\n" : "failed\n");
                             std::fflush(stdout);
                             QCoreApplication::exit(ok ? 0 : 1);
                         });
    }
    return app.exec();
}
