// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/Addresses.h"

namespace telvane {

namespace {

// Names a host by pointer to member, so that the table in entryOf() holds for whatever Hosts the
// caller passes in.
struct PageEntry {
    QString Hosts::*host;
    const char* path;
};

// The switch has no default, which lets the compiler warn when a new Page has no entry. The return
// after it covers a value outside the enumeration with the portal's root.
PageEntry entryOf(Page page) {
    switch (page) {
        case Page::Start:
            return {&Hosts::portal, "/Home"};
        case Page::Home:
            return {&Hosts::portal, "/Home/"};
        case Page::ChannelList:
            return {&Hosts::portal, "/up.asp"};
        case Page::VersionUpdate:
            return {&Hosts::portal, "/"};
        case Page::FirstP2P:
            return {&Hosts::sports, "/iframe/qvx.html"};
        case Page::SecondP2P:
            return {&Hosts::sports, "/iframe/velmora.html"};
        case Page::AllChannels:
            return {&Hosts::sports, "/channel.asp"};
        case Page::ChannelSearch:
            return {&Hosts::sports, "/admin/soso.asp"};
        case Page::LiveSports:
            return {&Hosts::sports, "/"};
        case Page::FootballScores:
            return {&Hosts::sports, "/bf.asp"};
        case Page::BasketballScores:
            return {&Hosts::sports, "/lqbf.asp"};
        case Page::PluginDownload:
            return {&Hosts::sports, "/soft.asp"};
        case Page::Contact:
            return {&Hosts::sports, "/cs.htm"};
        case Page::Forum:
            return {&Hosts::forum, "/"};
    }
    return {&Hosts::portal, "/"};
}

}  // namespace

QString pageAddress(const Hosts& hosts, Page page) {
    const PageEntry entry = entryOf(page);
    return QStringLiteral("http://") + hosts.*entry.host + QLatin1String(entry.path);
}

QString liveAddress(const Hosts& hosts, const QString& channelText) {
    return QStringLiteral("http://") + hosts.sports + QStringLiteral("/live.asp?id=") + channelText;
}

bool isWebAddress(const QUrl& address) {
    const QString scheme = address.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isOnHost(const QString& hostSetting, const QUrl& address) {
    if (!isWebAddress(address)) return false;
    const QString settingName = QUrl(QStringLiteral("http://") + hostSetting).host();
    // An empty setting matches nothing; without this check it would equal an address that has no
    // host.
    return !settingName.isEmpty() && address.host().compare(settingName, Qt::CaseInsensitive) == 0;
}

bool isServiceAddress(const Hosts& hosts, const QUrl& address) {
    return isOnHost(hosts.portal, address) || isOnHost(hosts.sports, address) ||
           isOnHost(hosts.forum, address);
}

}  // namespace telvane
