// The cost of one Log call with the file open, beside spdlog's basic file
// sink flushing after every message. Run through `make bench`, which points
// the state and runtime folders at the build folder so the writer opens its
// file at load.

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log_writer.h"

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

}  // namespace

BENCHMARK_MAIN();
