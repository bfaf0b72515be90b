// The cost of one Log call with the file open, beside a bare write(2) of a
// line of the same length (the floor: one system call per message) and
// spdlog's basic file sink flushing after every message; and the cost of a
// Log call while logging is off. Run through
// `make bench`, which points the state and runtime folders at the build
// folder so the writer opens its file at load.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log_writer.h"
#include "platform/session_switch.h"

namespace {

void BM_MedloxLog(benchmark::State& state) {
    if (g_LogWriter.Path().empty()) {
        state.SkipWithError("no log path");
        return;
    }
    int id = 0;
    for (auto _ : state) {
        g_LogWriter.Log(LOG_TRACE, "Open Code ID = %d\r\n", ++id);
    }
}
BENCHMARK(BM_MedloxLog);

// The bytes of a typical Log line, written with one write(2) each.
void BM_BareWrite(benchmark::State& state) {
    std::string path = g_LogWriter.Path() + ".bare";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    const std::string line = "<TRACE  ><2010-03-05 14:07:09 045>Open Code ID = 123456\r\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    }
    close(fd);
    std::remove(path.c_str());
}
BENCHMARK(BM_BareWrite);

void BM_SpdlogFlushEachMessage(benchmark::State& state) {
    std::string path = g_LogWriter.Path() + ".spdlog";
    auto logger = spdlog::basic_logger_mt("bench", path, true);
    logger->set_pattern("<%l><%Y-%m-%d %H:%M:%S %e>%v");
    logger->flush_on(spdlog::level::trace);
    int id = 0;
    for (auto _ : state) {
        logger->info("Open Code ID = {}\r", ++id);
    }
    spdlog::drop("bench");
    std::remove(path.c_str());
}
BENCHMARK(BM_SpdlogFlushEachMessage);

// Log with logging switched off: what testing the switch costs every call.
void BM_MedloxLogWhileOff(benchmark::State& state) {
    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    if (!log_switch) {
        state.SkipWithError("no log switch");
        return;
    }
    log_switch->Reset();
    g_LogWriter.Log(LOG_TRACE, "off\r\n");
    int id = 0;
    for (auto _ : state) {
        g_LogWriter.Log(LOG_TRACE, "Open Code ID = %d\r\n", ++id);
    }
    log_switch->Set();
    g_LogWriter.Log(LOG_TRACE, "on\r\n");
}
BENCHMARK(BM_MedloxLogWhileOff);

}  // namespace

BENCHMARK_MAIN();
