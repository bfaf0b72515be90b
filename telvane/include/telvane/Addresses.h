#pragma once

#include "telvane/ShellConfig.h"

#include <QString>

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

// Given to the browser as its address, this reloads whatever page it shows.
inline constexpr char kReloadAddress[] = "javascript:location.reload()";

} // namespace telvane
