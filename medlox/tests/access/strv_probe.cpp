// SPDX-License-Identifier: LGPL-2.1-or-later
// A small program the access tests run in a process of its own, for what
// happens once per process: loading the stream I/O library, faults that no
// guard covers, and a host that puts in fault handlers of its own.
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
#include "medlox/decoder.h"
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
            "       strv_probe unguarded | chained\n"
            "       strv_probe late-handler init|create|none ends|chains|restores segv|bus\n");
    return 2;
}

void Say(const char* text) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS};

void InstallHandler(void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
    for (int i = 0; i < 2; ++i) {
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(kHandledSignals[i], &action, previous != nullptr ? &previous[i] : nullptr);
    }
}

// What was there before Medlox: the end of the chain.
void OriginalHandler(int, siginfo_t*, void*) {
    Say("original handler\n");
    _exit(4);
}

// The host's own handler, put in after Medlox's. It ends the process
// itself; or, as crash reporters do, hands the fault to the handler it
// replaced, or puts that one back and returns so that the fault, raised
// again, goes there.
enum class HostMode { kEnds, kChains, kRestores };
HostMode g_host_mode = HostMode::kEnds;
struct sigaction g_replaced_by_host[2];

void HostHandler(int signal_number, siginfo_t* si, void* uc) {
    Say("host handler\n");
    const struct sigaction& replaced = g_replaced_by_host[signal_number == SIGSEGV ? 0 : 1];
    if (g_host_mode == HostMode::kRestores) {
        sigaction(signal_number, &replaced, nullptr);
        return;
    }
    if (g_host_mode != HostMode::kChains) {
        _exit(3);
    }
    if ((replaced.sa_flags & SA_SIGINFO) != 0) {
        replaced.sa_sigaction(signal_number, si, uc);
    } else if (replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN) {
        replaced.sa_handler(signal_number);
    } else {
        _exit(5);
    }
}

// The host installs its handler after Medlox's first guarded call; Medlox
// takes the front place back at InitFFMPEG or CreateDecoder ("none": the
// host's handler stays in front).
int LateHandler(const std::string& when, const std::string& host, const std::string& fault) {
    alarm(30);  // a fault going round in a loop ends here
    InstallHandler(OriginalHandler, nullptr);
    InitFFMPEG();
    printf("first guarded=%d\n", RunGuarded([] { faults::WriteReadOnlyPage(); }, nullptr) ? 1 : 0);
    fflush(stdout);

    g_host_mode = host == "chains"     ? HostMode::kChains
                  : host == "restores" ? HostMode::kRestores
                                       : HostMode::kEnds;
    InstallHandler(HostHandler, g_replaced_by_host);
    if (when == "init") {
        InitFFMPEG();
    } else if (when == "create") {
        IStrovaDecoder* decoder = nullptr;
        if (CreateDecoder(&decoder) != MEDLOX_OK) {
            return 2;
        }
        delete decoder;
    }
    bool segv_returned = RunGuarded([] { faults::WriteReadOnlyPage(); }, nullptr);
    bool bus_returned = RunGuarded([] { faults::BusError(); }, nullptr);
    printf("guarded segv=%d bus=%d\n", segv_returned ? 1 : 0, bus_returned ? 1 : 0);
    fflush(stdout);
    if (fault == "bus") {
        faults::BusError();
    } else {
        faults::WriteReadOnlyPage();
    }
    printf("survived\n");
    return 0;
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
            threads.emplace_back(
                [&results, i, url = argv[2]] { results[static_cast<size_t>(i)] = Open(url); });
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
    if (mode == "late-handler" && argc == 5) {
        return LateHandler(argv[2], argv[3], argv[4]);
    }
    return Usage();
}
