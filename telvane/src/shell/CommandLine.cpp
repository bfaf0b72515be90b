// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace telvane {

namespace {

// Qt's own command-line options (QGuiApplication, QApplication, the X11
// platform). Qt takes them out of the arguments itself.
struct ToolkitOption {
    // Without the leading dash, as QCommandLineOption wants it; toolkitHelp adds the dash for
    // display.
    const char* name;
    const char* valueName;  // nullptr: a flag
    const char* description;
};

// The table is used twice: parseCommandLine registers each entry so that it is neither an unknown
// option nor a web engine switch, and toolkitHelp prints it.
const ToolkitOption kToolkitOptions[] = {
    {"platform", "name", "Qt platform plugin (xcb, wayland, offscreen, ...)."},
    {"platformpluginpath", "path", "Folder of Qt platform plugins."},
    {"platformtheme", "name", "Qt platform theme."},
    {"plugin", "plugin", "Extra Qt plugin to load."},
    {"qmljsdebugger", "value", "QML debugger settings."},
    {"qwindowgeometry", "geometry", "Geometry of the first window."},
    {"geometry", "geometry", "Geometry of the first window (X11)."},
    {"qwindowtitle", "title", "Title of the first window."},
    {"title", "title", "Title of the first window (X11)."},
    {"qwindowicon", "icon", "Icon of the first window."},
    {"icon", "icon", "Icon of the first window (X11)."},
    {"display", "display", "X11 display to use."},
    {"name", "name", "X11 application name."},
    {"style", "style", "Widget style."},
    {"stylesheet", "file", "Widget style sheet."},
    {"session", "session", "Session to restore."},
    {"reverse", nullptr, "Right-to-left layout."},
    {"widgetcount", nullptr, "Print the number of widgets at exit."},
    {"nograb", nullptr, "Never grab the mouse or keyboard (X11)."},
    {"dograb", nullptr, "Grab the mouse and keyboard even under a debugger (X11)."},
    {"sync", nullptr, "Synchronous X11 calls, for debugging."},
};

// Everything after this argument belongs to the web engine.
const QString kWebEngineArgs = QStringLiteral("--webEngineArgs");

// A source that is given must hold a good host: an empty one is a mistake
// too, not a wish for the built-in host.
bool takeHost(const QString& value, const QString& source, QString* host, QString* error) {
    // On failure the host keeps its old value and the error names the source, as in: --host: not a
    // host name or host:port: "".
    if (!isValidHost(value)) {
        *error = QStringLiteral("%1: not a host name or host:port: \"%2\"").arg(source, value);
        return false;
    }
    *host = value;
    return true;
}

// The name for the usage line, without its folder. An empty list, or a first argument that ends in
// a slash, gives the fixed name.
QString programName(const QStringList& arguments) {
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("telvane") : name;
}

QString toolkitHelp() {
    QString text = QStringLiteral("\nQt options (taken by Qt itself):\n");
    for (const ToolkitOption& option : kToolkitOptions) {
        QString names = QStringLiteral("  -") + QLatin1String(option.name);
        if (option.valueName) names += QStringLiteral(" <%1>").arg(QLatin1String(option.valueName));
        // Names are padded to 32 columns but not cut: "  -platform <name>" has 18 characters and
        // gets 14 blanks, then the separating one.
        text += names.leftJustified(32) + QLatin1Char(' ') + QLatin1String(option.description) +
                QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\nWeb engine switches: any other --switch or --switch=value, and everything\n"
        "after --webEngineArgs, goes to the web engine, e.g. --no-sandbox,\n"
        "--lang=en-US, --remote-debugging-port=9222.\n");
    return text;
}

}  // namespace

// Sorts the arguments between the web engine and the parser, then answers errors, version and help
// before any setting is read. Each of these returns early with its action and text set. It prints
// nothing and does not exit; that is left to the caller.
CommandLine parseCommandLine(const QStringList& arguments, const QProcessEnvironment& environment) {
    CommandLine result;

    QCommandLineParser parser;
    // "-platform xcb" is one option with a value, as Qt reads it, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Telvane网络电视: the Strova viewer shell."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption host(
        {QStringLiteral("host")},
        QStringLiteral("Use <host> for the portal, sports and forum hosts."),
        QStringLiteral("host"));
    const QCommandLineOption portalHost({QStringLiteral("portal-host")},
                                        QStringLiteral("Portal host (start page, channel list)."),
                                        QStringLiteral("host"));
    const QCommandLineOption sportsHost(
        {QStringLiteral("sports-host")},
        QStringLiteral("Sports host (live pages and the other pages)."), QStringLiteral("host"));
    const QCommandLineOption forumHost({QStringLiteral("forum-host")},
                                       QStringLiteral("Forum host."), QStringLiteral("host"));
    const QCommandLineOption listFile(
        {QStringLiteral("list-file")},
        QStringLiteral("Channel list file (default: $XDG_DATA_HOME/telvane/list.dat for an "
                       "installed copy; list.dat beside a copy run where it was built or "
                       "unpacked when the file is there or its folder is writable)."),
        QStringLiteral("path"));
    const QCommandLineOption screenshot(
        {QStringLiteral("screenshot")},
        QStringLiteral("Save a picture of the window once the portal has loaded "
                       "and, when the page has a video, once it plays; then quit."),
        QStringLiteral("png"));
    const QCommandLineOption exitAfterLoad(
        {QStringLiteral("exit-after-load")},
        QStringLiteral("Print \"loaded\" and quit once the first page has loaded."));
    const QCommandLineOption noRestore(
        {QStringLiteral("no-restore")},
        QStringLiteral("Start with the window as designed (50,50, 786x470, list and bar "
                       "shown) and keep nothing of it; otherwise the window comes back as "
                       "it was left ($XDG_CONFIG_HOME/telvane/window.conf)."));
    // An option has to be in this list to be parsed at all; left out, its --name would be passed
    // to the web engine as an unknown switch.
    const QList<QCommandLineOption> ownOptions = {host,     portalHost, sportsHost,    forumHost,
                                                  listFile, screenshot, exitAfterLoad, noRestore};
    parser.addOptions(ownOptions);
    // addHelpOption registers --help-all as well but returns only the help option, so this name is
    // added by hand.
    QStringList knownNames = {QStringLiteral("help-all")};
    for (const QCommandLineOption& option : ownOptions + QList<QCommandLineOption>{help, version})
        knownNames += option.names();
    for (const ToolkitOption& toolkit : kToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(toolkit.name),
                                  QString::fromLatin1(toolkit.description));
        // With a value name the parser takes the next argument as the value. Without it, the xcb
        // of "-platform xcb" would count as a positional argument and be refused below.
        if (toolkit.valueName) option.setValueName(QString::fromLatin1(toolkit.valueName));
        // The ordinary help stays short; --help-all appends these through toolkitHelp.
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
        knownNames += option.names();
    }

    // The web engine's switches are too many to list: every "--name" or
    // "--name=value" that is neither ours nor Qt's is taken for one.
    QStringList& ours = result.toolkitArguments;
    // Argument 0 is the program's name. It goes to ours whatever it looks like, because the parser
    // skips the first entry.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The marker itself is dropped. As the last argument it adds nothing.
        if (i > 0 && argument == kWebEngineArgs) {
            result.webEngineArguments += arguments.mid(i + 1);
            break;
        }
        // A bare "--" is no switch: it stays in ours, where the parser reads it as the end of the
        // options.
        const bool doubleDash = argument.startsWith(QLatin1String("--")) && argument.size() > 2;
        // Only the part before "=" is compared: --lang=en-US gives "lang", which is unknown, and
        // goes to the web engine whole, while --platform=xcb stays with Qt. A switch's value has
        // to be joined by "=": in "--lang en-US" the second word stays in ours and is reported as
        // unexpected.
        if (i > 0 && doubleDash &&
            !knownNames.contains(argument.mid(2).section(QLatin1Char('='), 0, 0)))
            result.webEngineArguments.append(argument);
        else
            ours.append(argument);
    }

    // parse() only reports a failure, such as an unknown single-dash option or a missing value,
    // where process() would print it and end the program.
    if (!parser.parse(ours)) {
        result.action = CommandLine::Action::Error;
        result.text = parser.errorText();
        return result;
    }
    // Version comes before help, and both before the check for stray arguments, so "--version
    // extra" still shows the version.
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion();
        return result;
    }
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    if (parser.isSet(help) || helpAll) {
        result.action = CommandLine::Action::ShowHelp;
        // Before the application object exists Qt does not know the program's
        // name: the usage line is written from the arguments instead.
        const QString qtHelp = parser.helpText();
        // Qt's own usage line is cut off: its text is kept from the first line break on.
        result.text = QStringLiteral("Usage: %1 [options]").arg(programName(arguments)) +
                      qtHelp.mid(qtHelp.indexOf(QLatin1Char('\n')));
        if (helpAll) result.text += toolkitHelp();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.text =
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return result;
    }

    // Weakest first: each later source overrides the earlier ones.
    Hosts& hosts = result.config.hosts;
    // The targets point into result.config.hosts, so a Source is good only while this call runs.
    struct Source {
        bool given;
        QString value;
        QString name;
        QList<QString*> targets;
    };
    // A variable that is set but empty counts as given, and takeHost then refuses it.
    auto variable = [&environment](const char* name, QList<QString*> targets) {
        const QString key = QString::fromLatin1(name);
        return Source{environment.contains(key), environment.value(key), key, std::move(targets)};
    };
    auto option = [&parser](const QCommandLineOption& given, const char* name,
                            QList<QString*> targets) {
        return Source{parser.isSet(given), parser.value(given), QString::fromLatin1(name),
                      std::move(targets)};
    };
    // The command line outranks the environment even where the variable is more specific: with
    // TELVANE_SPORTS_HOST=b and --host c, the sports host is c. Adding --sports-host d makes it d
    // and leaves the other two at c.
    const QList<Source> sources = {
        variable("TELVANE_HOST", {&hosts.portal, &hosts.sports, &hosts.forum}),
        variable("TELVANE_PORTAL_HOST", {&hosts.portal}),
        variable("TELVANE_SPORTS_HOST", {&hosts.sports}),
        variable("TELVANE_FORUM_HOST", {&hosts.forum}),
        option(host, "--host", {&hosts.portal, &hosts.sports, &hosts.forum}),
        option(portalHost, "--portal-host", {&hosts.portal}),
        option(sportsHost, "--sports-host", {&hosts.sports}),
        option(forumHost, "--forum-host", {&hosts.forum}),
    };
    // Every given source is checked, also one that a later source would override: a bad
    // TELVANE_HOST is an error even beside a good --host.
    for (const Source& source : sources) {
        if (!source.given) continue;
        for (QString* target : source.targets) {
            if (!takeHost(source.value, source.name, target, &result.text)) {
                result.action = CommandLine::Action::Error;
                return result;
            }
        }
    }

    // An empty path, from either source, makes ChannelListKeeper choose the default file and
    // create its folder when it saves.
    result.config.channelListPath = environment.value(QStringLiteral("TELVANE_LIST_FILE"));
    if (parser.isSet(listFile)) result.config.channelListPath = parser.value(listFile);
    // With --no-restore the path is not set here, and MainWindow neither restores nor saves a
    // placement when it is empty.
    if (!parser.isSet(noRestore)) {
        // As QStandardPaths has it, but from the environment given.
        QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        // An unset, empty or relative value is passed over: XDG_CONFIG_HOME=conf with HOME=/home/u
        // gives /home/u/.config/telvane/window.conf.
        if (!QFileInfo(configHome).isAbsolute())
            configHome = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
        result.config.windowSettingsPath = configHome + QStringLiteral("/telvane/window.conf");
    }
    // Empty when the option is not given, as it has no default value.
    result.screenshotPath = parser.value(screenshot);
    result.exitAfterLoad = parser.isSet(exitAfterLoad);
    return result;
}

}  // namespace telvane
