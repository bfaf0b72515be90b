// The cost of one Log call with the file open, beside a bare write(2) of a
// line of the same length (the floor: one system call per message) and
// spdlog's basic file sink flushing after every message; the cost of a Log
// call while logging is off; and the formatting of a message alone, by the
// writer and by vsnprintf. Run through `make bench`, which points the state
// and runtime folders at the build folder so the writer opens its file at
// load. The repetitions of all rows are interleaved; the minimum of each is
// kept and the ratios printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "log/log_message_format.h"
#include "log/log_writer.h"
#include "platform/session_switch.h"

namespace {

// Ids of seven digits, so that every Log line is as long as the bare line.
constexpr int kFirstId = 1000000;

void BM_MedloxLog(benchmark::State& state) {
    if (g_LogWriter.Path().empty()) {
        state.SkipWithError("no log path");
        return;
    }
    int id = kFirstId;
    for (auto _ : state) {
        g_LogWriter.Log(LOG_TRACE, "Open Code ID = %d\r\n", ++id);
    }
}

// The bytes of a typical Log line, written with one write(2) each.
void BM_BareWrite(benchmark::State& state) {
    std::string path = g_LogWriter.Path() + ".bare";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    const std::string line = "<TRACE  ><2010-03-05 14:07:09 045>Open Code ID = 1234567\r\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    }
    close(fd);
    std::remove(path.c_str());
}

void BM_SpdlogFlushEachMessage(benchmark::State& state) {
    std::string path = g_LogWriter.Path() + ".spdlog";
    auto logger = spdlog::basic_logger_mt("bench", path, true);
    logger->set_pattern("<%l><%Y-%m-%d %H:%M:%S %e>%v");
    logger->flush_on(spdlog::level::trace);
    int id = kFirstId;
    for (auto _ : state) {
        logger->info("Open Code ID = {}\r", ++id);
    }
    spdlog::drop("bench");
    std::remove(path.c_str());
}

// Log with logging switched off: what testing the switch costs every call.
void BM_MedloxLogWhileOff(benchmark::State& state) {
    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    if (!log_switch) {
        state.SkipWithError("no log switch");
        return;
    }
    log_switch->Reset();
    g_LogWriter.Log(LOG_TRACE, "off\r\n");
    int id = kFirstId;
    for (auto _ : state) {
        g_LogWriter.Log(LOG_TRACE, "Open Code ID = %d\r\n", ++id);
    }
    log_switch->Set();
    g_LogWriter.Log(LOG_TRACE, "on\r\n");
}

// The message of the frame loop's line, formatted alone.
using Formatter = size_t (*)(char* out, size_t size, const char* format, va_list args);

size_t FormatWithPrintf(char* out, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
size_t FormatWithPrintf(char* out, size_t size, const char* format, va_list args) {
    int wanted = vsnprintf(out, size, format, args);
    return wanted < 0 ? 0 : std::min(static_cast<size_t>(wanted), size - 1);
}

size_t Format(Formatter formatter, char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
size_t Format(Formatter formatter, char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t length = formatter(out, size, format, args);
    va_end(args);
    return length;
}

template <Formatter kFormatter>
void BM_FormatMessage(benchmark::State& state) {
    static char line[CLogWriter::kLineBufferSize];
    unsigned stime = 0;
    for (auto _ : state) {
        stime += 40;
        benchmark::DoNotOptimize(
            Format(kFormatter, line, sizeof line,
                   "GetNextSample: wStreamNum = %d,dwLength=%u,stime=%u,duration=%u,\n", 1,
                   8294400u, stime, 40u));
    }
}

// Keeps the minimum of each row's repetitions beside the console output.
class MinimumReporter : public benchmark::ConsoleReporter {
public:
    MinimumReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "min") {
                minimum_ns_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    double Minimum(const std::string& name) const {
        auto found = minimum_ns_.find(name);
        return found == minimum_ns_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> minimum_ns_;
};

double Smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    for (auto [name, function] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"BM_MedloxLog", BM_MedloxLog},
             {"BM_BareWrite", BM_BareWrite},
             {"BM_SpdlogFlushEachMessage", BM_SpdlogFlushEachMessage},
             {"BM_MedloxLogWhileOff", BM_MedloxLogWhileOff},
             {"BM_FormatMessage/FormatLogMessage", BM_FormatMessage<FormatLogMessage>},
             {"BM_FormatMessage/vsnprintf", BM_FormatMessage<FormatWithPrintf>},
         }) {
        benchmark::RegisterBenchmark(name, function)->ComputeStatistics("min", Smallest);
    }
    benchmark::Initialize(&argc, argv);
    MinimumReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double log = reporter.Minimum("BM_MedloxLog");
    const double bare = reporter.Minimum("BM_BareWrite");
    const double spdlog = reporter.Minimum("BM_SpdlogFlushEachMessage");
    if (log > 0 && bare > 0) {
        std::printf(
            "\n| Log, one write per line (ns) | bare write (ns) | Log / bare write | spdlog, flush "
            "per line "
            "(ns) | spdlog / bare write |\n|---|---|---|---|---|\n");
        std::printf("| %.0f | %.0f | %.3f | %.0f | %.3f |\n", log, bare, log / bare, spdlog,
                    spdlog / bare);
        std::printf("minimum of the interleaved repetitions of each row\n");
    }
    return 0;
}
