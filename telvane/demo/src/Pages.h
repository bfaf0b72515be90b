// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>

namespace telvane::demo {

// The channel's video as the pages show it.
struct ChannelVideo {
    std::string address;  // changes with the file, so that no cache serves an old one
    std::string problem;  // why it cannot be served; the pages say so instead of playing
};

std::string homePage(const ChannelVideo& video);
std::string blankPage();
std::string livePage(const std::string& channelText, const ChannelVideo& video);

// The simple pages; empty when the path is not one of them.
std::string otherPage(const std::string& path);

std::string htmlEscape(const std::string& text);

}  // namespace telvane::demo
