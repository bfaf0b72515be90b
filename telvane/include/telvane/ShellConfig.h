// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace telvane {

// The three web hosts of the service. Each holds an authority only: a host
// name or address with an optional ":port", never a scheme or a path.
struct Hosts {
    QString portal;
    QString sports;
    QString forum;
};

// The hosts compiled into this build (CMake cache variables).
Hosts builtInHosts();

// True for "name", "name:port", "1.2.3.4" or "1.2.3.4:port". Anything that
// could change the meaning of the addresses built from it is refused.
bool isValidHost(const QString& host);

// Everything the shell needs to know from outside at start.
struct ShellConfig {
    Hosts hosts = builtInHosts();
    QString channelListPath;     // empty: "list.dat" beside the program
    int fetchTimeoutMs = 15000;  // the whole channel list download
    // Where the window's place, size and display mode are kept between
    // starts; empty: the window starts as designed and nothing is kept.
    QString windowSettingsPath;
};

}  // namespace telvane
