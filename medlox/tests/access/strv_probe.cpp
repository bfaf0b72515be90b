// A small program the access tests run in a process of its own, for what
// happens once per process: loading the stream I/O library, and faults that
// no guard covers.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access/fault_guard.h"
#include "access/ffmpeg_wrapper.h"
#include "access/stream_library.h"
#include "core/init_ffmpeg.h"
#include "faults.h"
#include "platform/module.h"

namespace {

int Open(const char* url) {
    AVFormatContext* ctx = nullptr;
    int result = CFFMPEGWrapper::TRY_av_open_input_file(&ctx, url, nullptr, nullptr, nullptr);
    CFFMPEGWrapper::TRY_av_close_input_file(&ctx, nullptr);
    return result;
}

void PrintLoaded(const char* label) {
    printf("%s=%s\n", label, platform::LoadedModulePath("libPipora.so").c_str());
}

int Usage() {
    fprintf(stderr,
            "usage: strv_probe open URL [HOST]\n"
            "       strv_probe retry URL HOST COPY_FROM COPY_TO\n"
            "       strv_probe concurrent URL THREADS\n"
            "       strv_probe unguarded | chained\n");
    return 2;
}

void LoadHost(const char* path) {
    // Kept loaded for the life of the probe.
    if (dlopen(path, RTLD_NOW) == nullptr) {
        fprintf(stderr, "cannot load %s\n", path);
        exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    std::string mode = argv[1];
    if (mode == "open" && argc >= 3) {
        if (argc >= 4) {
            LoadHost(argv[3]);
        }
        InitFFMPEG();
        printf("result=%d\n", Open(argv[2]));
        PrintLoaded("loaded");
        return 0;
    }
    if (mode == "retry" && argc == 6) {
        LoadHost(argv[3]);
        InitFFMPEG();
        printf("first=%d\n", Open(argv[2]));
        std::filesystem::copy_file(argv[4], argv[5]);
        printf("second=%d\n", Open(argv[2]));
        PrintLoaded("loaded");
        return 0;
    }
    if (mode == "concurrent" && argc == 4) {
        InitFFMPEG();
        int count = atoi(argv[3]);
        std::vector<int> results(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&results, i, url = argv[2]] { results[static_cast<size_t>(i)] = Open(url); });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (int result : results) {
            printf("result=%d\n", result);
        }
        PrintLoaded("loaded");
        // Loaded once, so one unload frees it; a second, lost handle would
        // keep it in the process.
        g_StreamLibrary.Unload();
        PrintLoaded("after_unload");
        return 0;
    }
    if (mode == "unguarded" || mode == "chained") {
        if (mode == "chained") {
            struct sigaction action {};
            action.sa_handler = [](int) {
                const char text[] = "previous handler\n";
                ssize_t ignored = write(STDOUT_FILENO, text, sizeof text - 1);
                (void)ignored;
                _exit(3);
            };
            sigemptyset(&action.sa_mask);
            sigaction(SIGSEGV, &action, nullptr);
        }
        ExceptionInfo info;
        bool returned = RunGuarded([] { faults::WriteReadOnlyPage(); }, &info);
        printf("guarded=%d\n", returned ? 1 : 0);
        fflush(stdout);
        faults::WriteReadOnlyPage();
        printf("survived\n");
        return 0;
    }
    return Usage();
}
