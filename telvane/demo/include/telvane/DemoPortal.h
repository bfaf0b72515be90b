// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace telvane::demo {

inline constexpr char kHomePageTitle[] = "Strova网络电视 - 首页";
// Where the home page and the live pages find the channel's video.
inline constexpr char kChannelVideoPath[] = "/media/channel.webm";

// A response given instead of the sample channel list, to try the shell's
// failure handling.
struct CannedResponse {
    int status = 200;
    std::string body;
    int delayMs = 0;       // before the answer starts
    std::string location;  // a Location header, for a redirect
    int pieces = 1;        // the body sent in this many pieces,
    int pauseMs = 0;       // with this pause before each but the first
    int hops = 0;          // first this many redirects on the same host: "?n=1", "?n=2", ...
};

// A small stand-in for the service's three web hosts, on 127.0.0.1. It
// serves the portal home, the channel list, live pages with their video and
// every other page the shell opens. Runs its own threads; every method is
// thread-safe.
class DemoPortal {
public:
    DemoPortal();
    ~DemoPortal();
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    // Port 0 picks a free port. False if the port cannot be bound.
    bool start(int port = 0);
    void stop();

    int port() const;
    // "127.0.0.1:<port>", the host setting that points the shell here.
    std::string authority() const;

    // How many GET requests a path (without its query) has received.
    int hits(const std::string& path) const;

    void setChannelListResponse(std::optional<CannedResponse> response);

    // Serves every page as an empty document, as a broken portal would.
    void setBlankPages(bool blank);

    // The WebM file that the home page and every live page play, read at
    // each request; the pages say so when it cannot be read. The one the
    // build makes unless set.
    void setChannelVideoFile(std::string path);
    std::string channelVideoFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The channel list served at "/up.asp".
std::string sampleChannelList();

// The video the build makes for the demo channel.
std::string builtChannelVideoFile();

}  // namespace telvane::demo
