// SPDX-License-Identifier: LGPL-2.1-or-later
// telvane-demo-portal [--port N] [--blank] [--video FILE]: serves the demo
// portal on 127.0.0.1 until SIGINT or SIGTERM. Prints its base address on
// the first line of output.
#include "telvane/DemoPortal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr char kVideoName[] = "demo-channel.webm";

// A copied or installed portal finds the video beside itself; the build
// tree's portal finds the one the build made there too.
std::string findChannelVideo() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = program.parent_path() / kVideoName;
        if (std::filesystem::exists(beside, error)) return beside.string();
    }
    return telvane::demo::builtChannelVideoFile();
}

}  // namespace

int main(int argc, char* argv[]) {
    int port = 0;
    bool blank = false;
    std::string video;
    bool videoGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--blank") == 0) {
            blank = true;
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::fprintf(stderr, "telvane-demo-portal: bad port %s\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--video") == 0 && i + 1 < argc) {
            video = argv[++i];
            videoGiven = true;
        } else {
            std::fprintf(stderr,
                         "usage: telvane-demo-portal [--port N] [--blank] [--video FILE]\n"
                         "  --port N       0 or none: a free port\n"
                         "  --blank        serve every page empty, as a broken portal would\n"
                         "  --video FILE   the WebM file the live pages play (default: %s beside\n"
                         "                 this program, else the one the build made)\n",
                         kVideoName);
            return 2;
        }
    }
    if (!videoGiven) video = findChannelVideo();
    // The portal runs all the same: its live pages say the video is missing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(video, error))
        std::fprintf(stderr, "telvane-demo-portal: cannot read the channel video '%s'\n",
                     video.c_str());

    // Wait for the stop signals in this thread; the server's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    telvane::demo::DemoPortal portal;
    portal.setBlankPages(blank);
    portal.setChannelVideoFile(video);
    if (!portal.start(port)) {
        std::fprintf(stderr, "telvane-demo-portal: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("http://%s/\n", portal.authority().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    portal.stop();
    return 0;
}
