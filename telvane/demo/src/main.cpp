// telvane-demo-portal [--port N] [--blank]: serves the demo portal on 127.0.0.1 until
// SIGINT or SIGTERM. Prints its base address on the first line of output.
#include "telvane/DemoPortal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[])
{
    int port = 0;
    bool blank = false;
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
        } else {
            std::fprintf(stderr, "usage: telvane-demo-portal [--port N] [--blank]\n"
                                 "  --port N   0 or none: a free port\n"
                                 "  --blank    serve every page empty, as a broken portal would\n");
            return 2;
        }
    }

    // Wait for the stop signals in this thread; the server's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    telvane::demo::DemoPortal portal;
    portal.setBlankPages(blank);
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
