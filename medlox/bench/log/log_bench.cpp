// SPDX-License-Identifier: LGPL-2.1-or-later
// The cost of one Log call with the file open, beside a bare write(2) of a
// line of the same length (the floor: one system call per message) and
// spdlog's basic file sink flushing after every message; the cost of a Log
// call while logging is off; and the formatting of a message alone, by the
// writer and by vsnprintf. Run through `make bench`, which points the state
// and runtime folders at the build folder so the writer opens its file at
// load. The repetitions of all rows are interleaved; the minimum and the
// median of each are kept and the ratios printed at the end, also for the
// frame loop's line beside a bare write of its length.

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

// `line` written with one write(2) each, to a file beside the log named
// with `suffix`.
void WriteEachIteration(benchmark::State& state, const char* suffix, const std::string& line) {
    std::string path = g_LogWriter.Path() + suffix;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    }
    close(fd);
    std::remove(path.c_str());
}

// The bytes of a typical Log line.
void BM_BareWrite(benchmark::State& state) {
    WriteEachIteration(state, ".bare",
                       "<TRACE  ><2010-03-05 14:07:09 045>Open Code ID = 1234567\r\n");
}

// The frame loop's line, one per sample delivered: the line a host's log
// is mostly made of. Its numbers keep their widths, so every line is as long
// as the bare one below.
constexpr char kSampleFormat[] =
    "GetNextSample: wStreamNum = %d,dwLength=%u,stime=%u,duration=%u,\n";
constexpr unsigned kFirstSampleTime = 10000000;

void BM_MedloxLogSampleLine(benchmark::State& state) {
    if (g_LogWriter.Path().empty()) {
        state.SkipWithError("no log path");
        return;
    }
    unsigned stime = kFirstSampleTime;
    for (auto _ : state) {
        stime += 40;
        g_LogWriter.Log(LOG_TRACE, kSampleFormat, 1, 8294400u, stime, 40u);
    }
}

void BM_BareWriteSampleLine(benchmark::State& state) {
    char message[256];
    std::snprintf(message, sizeof message, kSampleFormat, 1, 8294400u, kFirstSampleTime, 40u);
    WriteEachIteration(state, ".bare-sample",
                       std::string("<TRACE  ><2010-03-05 14:07:09 045>") + message);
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
            Format(kFormatter, line, sizeof line, kSampleFormat, 1, 8294400u, stime, 40u));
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
            } else if (run.aggregate_name == "median") {
                median_ns_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    double Minimum(const std::string& name) const { return Find(minimum_ns_, name); }
    double Median(const std::string& name) const { return Find(median_ns_, name); }

private:
    static double Find(const std::map<std::string, double>& values, const std::string& name) {
        auto found = values.find(name);
        return found == values.end() ? 0 : found->second;
    }

    std::map<std::string, double> minimum_ns_;
    std::map<std::string, double> median_ns_;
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
             {"BM_MedloxLogSampleLine", BM_MedloxLogSampleLine},
             {"BM_BareWriteSampleLine", BM_BareWriteSampleLine},
             {"BM_MedloxLogWhileOff", BM_MedloxLogWhileOff},
             {"BM_FormatMessage/FormatLogMessage", BM_FormatMessage<FormatLogMessage>},
             {"BM_FormatMessage/vsnprintf", BM_FormatMessage<FormatWithPrintf>},
         }) {
        // The library gives the mean, the median and the spread; the
        // minimum is added.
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
    // The medians, and the frame loop's line beside a bare write of its length.
    const double sample = reporter.Median("BM_MedloxLogSampleLine");
    const double bare_sample = reporter.Median("BM_BareWriteSampleLine");
    const double log_median = reporter.Median("BM_MedloxLog");
    const double bare_median = reporter.Median("BM_BareWrite");
    if (log_median > 0 && bare_median > 0 && sample > 0 && bare_sample > 0) {
        std::printf(
            "\n| line | Log (ns) | bare write (ns) | Log / bare write |\n|---|---|---|---|\n"
            "| \"Open Code ID = %%d\" | %.0f | %.0f | %.3f |\n"
            "| \"GetNextSample: ...\" (the frame loop's) | %.0f | %.0f | %.3f |\n",
            log_median, bare_median, log_median / bare_median, sample, bare_sample,
            sample / bare_sample);
        std::printf("median of the interleaved repetitions of each row\n");
    }
    return 0;
}
