#include "telvane/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace telvane {

namespace {

bool takeHost(const QString& value, const QString& source, QString* host, QString* error)
{
    if (value.isEmpty())
        return true;
    if (!isValidHost(value)) {
        *error = QStringLiteral("%1: not a host name or host:port: %2").arg(source, value);
        return false;
    }
    *host = value;
    return true;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, const QProcessEnvironment& environment)
{
    CommandLine result;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Telvane网络电视: the Strova viewer shell."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption host({QStringLiteral("host")},
                                  QStringLiteral("Use <host> for the portal, sports and forum hosts."),
                                  QStringLiteral("host"));
    const QCommandLineOption portalHost({QStringLiteral("portal-host")},
                                        QStringLiteral("Portal host (start page, channel list)."),
                                        QStringLiteral("host"));
    const QCommandLineOption sportsHost({QStringLiteral("sports-host")},
                                        QStringLiteral("Sports host (live pages and the other pages)."),
                                        QStringLiteral("host"));
    const QCommandLineOption forumHost({QStringLiteral("forum-host")},
                                       QStringLiteral("Forum host."), QStringLiteral("host"));
    const QCommandLineOption listFile({QStringLiteral("list-file")},
                                      QStringLiteral("Channel list file (default: list.dat beside the program)."),
                                      QStringLiteral("path"));
    const QCommandLineOption screenshot({QStringLiteral("screenshot")},
                                        QStringLiteral("Save a picture of the window once the portal has loaded, then quit."),
                                        QStringLiteral("png"));
    const QCommandLineOption exitAfterLoad({QStringLiteral("exit-after-load")},
                                           QStringLiteral("Print \"loaded\" and quit once the first page has loaded."));
    parser.addOptions({host, portalHost, sportsHost, forumHost, listFile, screenshot, exitAfterLoad});

    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Error;
        result.text = parser.errorText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ')
                      + QCoreApplication::applicationVersion();
        return result;
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.text = parser.helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.text = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return result;
    }

    // Weakest first: each later source overrides the earlier ones.
    Hosts& hosts = result.config.hosts;
    struct Source {
        QString value;
        QString name;
        QList<QString*> targets;
    };
    const QList<Source> sources = {
        {environment.value(QStringLiteral("TELVANE_HOST")), QStringLiteral("TELVANE_HOST"),
         {&hosts.portal, &hosts.sports, &hosts.forum}},
        {environment.value(QStringLiteral("TELVANE_PORTAL_HOST")), QStringLiteral("TELVANE_PORTAL_HOST"), {&hosts.portal}},
        {environment.value(QStringLiteral("TELVANE_SPORTS_HOST")), QStringLiteral("TELVANE_SPORTS_HOST"), {&hosts.sports}},
        {environment.value(QStringLiteral("TELVANE_FORUM_HOST")), QStringLiteral("TELVANE_FORUM_HOST"), {&hosts.forum}},
        {parser.value(host), QStringLiteral("--host"), {&hosts.portal, &hosts.sports, &hosts.forum}},
        {parser.value(portalHost), QStringLiteral("--portal-host"), {&hosts.portal}},
        {parser.value(sportsHost), QStringLiteral("--sports-host"), {&hosts.sports}},
        {parser.value(forumHost), QStringLiteral("--forum-host"), {&hosts.forum}},
    };
    for (const Source& source : sources) {
        for (QString* target : source.targets) {
            if (!takeHost(source.value, source.name, target, &result.text)) {
                result.action = CommandLine::Action::Error;
                return result;
            }
        }
    }

    result.config.channelListPath = environment.value(QStringLiteral("TELVANE_LIST_FILE"));
    if (parser.isSet(listFile))
        result.config.channelListPath = parser.value(listFile);
    result.screenshotPath = parser.value(screenshot);
    result.exitAfterLoad = parser.isSet(exitAfterLoad);
    return result;
}

} // namespace telvane
