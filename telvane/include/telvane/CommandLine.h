// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "telvane/ShellConfig.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace telvane {

struct CommandLine {
    enum class Action { Run, ShowVersion, ShowHelp, Error };

    Action action = Action::Run;
    QString text;  // version, help or error text
    ShellConfig config;
    QString screenshotPath;      // save a picture of the window once the portal shows, then quit
    bool exitAfterLoad = false;  // print "loaded" and quit when the first page has loaded

    // The arguments for QApplication: the program, ours and Qt's options
    // (Qt takes its own out).
    QStringList toolkitArguments;
    // The web engine's switches, in order; the web engine reads them after a
    // "--webEngineArgs" in the application's arguments.
    QStringList webEngineArguments;
};

// Options override environment variables, which override the built-in hosts.
// Qt's own options (-platform, -style, ...) and the web engine's switches
// (--no-sandbox, --lang=..., anything after --webEngineArgs) are accepted and
// handed on, in toolkitArguments and webEngineArguments.
CommandLine parseCommandLine(const QStringList& arguments, const QProcessEnvironment& environment);

}  // namespace telvane
