// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-decoders FILE [--decoders 1,2,4,8] [--rounds N] [--output-type rgb32|yv12]
//                 [--only medlox|bare]
//
// N decoders on N threads in one process, each decoding the whole of FILE,
// beside N bare FFmpeg decode loops on N threads. Prints the pictures per
// second of all N together and their ratio to one decoder's. The runs of
// every count and kind are interleaved, round after round, so that load
// from other processes falls on all alike; the best round of each is kept.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bare_decoder.h"
#include "medlox_host_calls.h"

namespace {

enum class Kind { kMedlox, kBare };

struct Options {
    std::string file;
    // Must contain 1, since the ratios in the table are taken against the run with one decoder.
    std::vector<int> decoder_counts = {1, 2, 4, 8};
    int rounds = 3;
    VideoOutputType output_type = VIDEO_OUTPUT_RGB32;
    std::vector<Kind> kinds = {Kind::kMedlox, Kind::kBare};  // the first round's order
};

// All zeros stands for "no run yet": main replaces it with the first run that has a positive rate
// and prints dashes where it remains.
struct Run {
    double pictures_per_second = 0;
    double cores_busy = 0;  // processor time / wall time
};

// Each thread writes its own element, and RunDecoders reads them only after the joins, so no lock
// is needed.
struct ThreadResult {
    int64_t pictures = 0;
    std::string error;
};

// User plus system time of the whole process, finished threads included, so a difference of two
// calls covers all decoders of a run.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts video samples and passes over kOther ones; any other answer of TakeSample ends the loop.
// A failure is reported through result->error, which RunDecoders checks after the join.
void DecodeWithMedlox(const Options& options, ThreadResult* result) {
    medlox_host::Setup setup = medlox_host::CreateAndOpen(options.file, false);
    if (!setup.error.empty() || !medlox_host::PrepareStreams(setup, options.output_type)) {
        result->error = setup.error;
        return;
    }
    for (;;) {
        medlox_host::Taken taken = medlox_host::TakeSample(setup, &result->error);
        if (taken == medlox_host::Taken::kVideo) {
            ++result->pictures;
        } else if (taken != medlox_host::Taken::kOther) {
            return;
        }
    }
}

// For a file without video the decoder falls back to audio, and frames() then counts audio frames.
void DecodeBare(const Options& options, ThreadResult* result) {
    std::unique_ptr<bare::BareDecoder> decoder =
        bare::BareDecoder::Open(options.file, nullptr, &result->error);
    if (!decoder || !decoder->Probe(&result->error)) {
        return;
    }
    while (decoder->Next()) {
    }
    result->pictures = decoder->frames();
}

// The time covers thread start, opening and probing as well as decoding, so a very short file
// measures mostly setup. Example: 4 threads with 300 pictures each, done in 2 s of wall time and 6
// s of processor time, give 600 pictures per second and 3 cores busy.
Run RunDecoders(const Options& options, Kind kind, int count) {
    // Sized up front and never resized, so the pointers given to the threads stay valid.
    std::vector<ThreadResult> results(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    const double cpu_before = CpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    for (ThreadResult& result : results) {
        // std::thread copies its arguments, hence std::cref; options outlives the threads because
        // all are joined below.
        threads.emplace_back(kind == Kind::kMedlox ? DecodeWithMedlox : DecodeBare,
                             std::cref(options), &result);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = CpuSeconds() - cpu_before;
    int64_t pictures = 0;
    for (const ThreadResult& result : results) {
        if (!result.error.empty()) {
            std::fprintf(stderr, "medlox-decoders: %s\n", result.error.c_str());
            // One failed decoder ends the whole program, since a total without its pictures would
            // not be comparable with the other runs.
            std::exit(1);
        }
        pictures += result.pictures;
    }
    return Run{static_cast<double>(pictures) / wall, cpu / wall};
}

// Reads "1,2,4" as 1, 2 and 4, stepping over one comma after each number. A trailing comma is
// accepted, and an empty text gives an empty list, which ParseOptions then refuses because it
// lacks 1.
std::vector<int> ParseCounts(const char* text) {
    std::vector<int> counts;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        // end == p means that no digits were found. The upper bound of 64 also limits how many
        // threads a run starts.
        if (end == p || value < 1 || value > 64 || (*end != ',' && *end != '\0')) {
            std::fprintf(stderr, "medlox-decoders: --decoders: expected counts like 1,2,4,8\n");
            std::exit(2);
        }
        counts.push_back(static_cast<int>(value));
        p = *end == ',' ? end + 1 : end;
    }
    return counts;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--decoders" && has_value) {
            options.decoder_counts = ParseCounts(argv[++i]);
        } else if (argument == "--rounds" && has_value) {
            // atoi gives 0 for text that is not a number, which becomes one round.
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--output-type" && has_value) {
            const std::string type = argv[++i];
            // Any value other than "yv12" selects RGB32; likewise --only takes any value other
            // than "bare" as Medlox.
            options.output_type = type == "yv12" ? VIDEO_OUTPUT_YV12 : VIDEO_OUTPUT_RGB32;
        } else if (argument == "--only" && has_value) {
            const std::string kind = argv[++i];
            options.kinds = {kind == "bare" ? Kind::kBare : Kind::kMedlox};
        } else if (argument.rfind("--", 0) != 0 && options.file.empty()) {
            options.file = argument;
        } else {
            // Reached by an unknown option, an option missing its value or a second file name.
            // Clearing the file makes the check below print the usage and exit.
            options.file.clear();
            break;
        }
    }
    if (options.file.empty() ||
        std::find(options.decoder_counts.begin(), options.decoder_counts.end(), 1) ==
            options.decoder_counts.end()) {
        std::fprintf(stderr,
                     "usage: medlox-decoders FILE [--decoders 1,2,4,8] [--rounds N] [--output-type "
                     "rgb32|yv12]\n"
                     "                       [--only medlox|bare]\n"
                     "(the counts must include 1)\n");
        std::exit(2);
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    // Done once, before any decoder thread exists.
    if (int32_t status = InitFFMPEG(); status != MEDLOX_OK) {
        std::fprintf(stderr, "medlox-decoders: InitFFMPEG: status %d\n", status);
        return 1;
    }
    std::map<std::pair<Kind, int>, Run> best;
    const size_t counts = options.decoder_counts.size();
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t i = 0; i < counts; ++i) {
            // Each round starts one count further on: with 1,2,4,8, round 0 runs 1,2,4,8 and round
            // 1 runs 2,4,8,1, so no count always comes first.
            const int count = options.decoder_counts[(i + static_cast<size_t>(round)) % counts];
            std::vector<Kind> kinds = options.kinds;
            // Odd rounds swap the two kinds, so neither always runs right after the other.
            if (round % 2) {
                std::reverse(kinds.begin(), kinds.end());
            }
            for (Kind kind : kinds) {
                Run run = RunDecoders(options, kind, count);
                // The first lookup inserts a zeroed Run. The whole Run is replaced, so cores_busy
                // always belongs to the same round as the rate kept.
                Run& kept = best[{kind, count}];
                if (run.pictures_per_second > kept.pictures_per_second) {
                    kept = run;
                }
            }
        }
    }
    // Pictures per busy core, against one decoder's, tells a limit inside
    // the process (a lock: fewer busy cores) from a machine that has no
    // more cores to give (other work, shared caches and memory).
    std::printf(
        "| decoders | Medlox pictures/s | Medlox / one decoder | cores busy | per busy core / one "
        "decoder "
        "| bare loop pictures/s | bare loop / one loop | cores busy | per busy core / one loop "
        "|\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (int count : options.decoder_counts) {
        std::string row = "| " + std::to_string(count);
        for (Kind kind : {Kind::kMedlox, Kind::kBare}) {
            // With --only, the lookup of the kind left out inserts a zeroed Run, so its cells keep
            // their dashes and nothing is divided by zero.
            const Run& one = best[{kind, 1}];
            const Run& run = best[{kind, count}];
            char cells[128] = " | - | - | - | -";
            if (one.pictures_per_second > 0) {
                // Example: one decoder makes 100 pictures/s on 1.0 core. Four making 320 on 3.2
                // cores print 3.20 and, per busy core, 1.00: cores sat idle. The same 320 on 4.0
                // cores print 0.80: the cores were busy but each did less.
                std::snprintf(cells, sizeof cells, " | %.1f | %.2f | %.2f | %.2f",
                              run.pictures_per_second,
                              run.pictures_per_second / one.pictures_per_second, run.cores_busy,
                              (run.pictures_per_second / run.cores_busy) /
                                  (one.pictures_per_second / one.cores_busy));
            }
            row += cells;
        }
        std::printf("%s |\n", row.c_str());
    }
    rusage usage{};
    // ru_maxrss is in KiB on Linux, hence the division by 1024. It is the peak over all runs of
    // both kinds, not that of one row.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "\nbest of %d interleaved round(s); %s output; %u processor(s) online; peak resident set "
        "of "
        "the process %.1f MiB\n",
        options.rounds, options.output_type == VIDEO_OUTPUT_YV12 ? "YV12" : "RGB32",
        std::thread::hardware_concurrency(), usage.ru_maxrss / 1024.0);
    return 0;
}
