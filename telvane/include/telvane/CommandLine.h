#pragma once

#include "telvane/ShellConfig.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace telvane {

struct CommandLine {
    enum class Action { Run, ShowVersion, ShowHelp, Error };

    Action action = Action::Run;
    QString text;                 // version, help or error text
    ShellConfig config;
    QString screenshotPath;       // save a picture of the window once the portal shows, then quit
    bool exitAfterLoad = false;   // print "loaded" and quit when the first page has loaded
};

// Options override environment variables, which override the built-in hosts.
CommandLine parseCommandLine(const QStringList& arguments, const QProcessEnvironment& environment);

} // namespace telvane
