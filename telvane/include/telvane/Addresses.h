// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "telvane/ShellConfig.h"

#include <QString>
#include <QUrl>

namespace telvane {

// Every fixed page the shell opens, in the browser or outside the shell.
enum class Page {
    Start,
    Home,
    ChannelList,
    VersionUpdate,
    FirstP2P,
    SecondP2P,
    AllChannels,
    ChannelSearch,
    LiveSports,
    FootballScores,
    BasketballScores,
    PluginDownload,
    Contact,
    Forum,
};

// "http://" + the page's host + its path.
QString pageAddress(const Hosts& hosts, Page page);

// The live page of a channel. The channel text is appended exactly as typed:
// the live page on the host decides what to do with it.
QString liveAddress(const Hosts& hosts, const QString& channelText);

// True for an http or https address: a web page, and nothing a desktop
// program would be started for.
bool isWebAddress(const QUrl& address);

// True when an http or https address names the host of a host setting
// ("name" or "name:port"). The name decides, not the port or the scheme:
// the same machine may serve on several ports and move a page to https.
bool isOnHost(const QString& hostSetting, const QUrl& address);

// True when the address is on one of the service's three hosts.
bool isServiceAddress(const Hosts& hosts, const QUrl& address);

// Given to the browser as its address, this reloads whatever page it shows.
inline constexpr char kReloadAddress[] = "javascript:location.reload()";

}  // namespace telvane
