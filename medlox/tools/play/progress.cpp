// SPDX-License-Identifier: LGPL-2.1-or-later
#include "progress.h"

#include <sys/resource.h>

#include <algorithm>
#include <string>

namespace {

// Draws a one-line progress bar on stderr and keeps the figures of a bench run. ProgressBar
// redraws over its own line; drawn_ tells whether a bar is there, so Clear erases only what was
// drawn and the next Update draws at once. BenchStats takes its start time at construction, sums
// call times by kind in Add and turns them into rates in Print.
constexpr int kBarWidth = 30;
constexpr double kTicksPerSecond = 1e7;

}  // namespace

ProgressBar::ProgressBar(bool enabled, int64_t offset, int64_t duration)
    : enabled_(enabled), offset_(offset), duration_(duration) {}

void ProgressBar::Update(int64_t sample_time) {
    if (!enabled_) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_draw_ = now;
    drawn_ = true;

    double seconds = static_cast<double>(offset_ + sample_time) / kTicksPerSecond;
    if (duration_ <= 0) {
        std::fprintf(stderr, "\r%10.1f s", seconds);
    } else {
        double total = static_cast<double>(duration_) / kTicksPerSecond;
        // A time past the duration fills the bar at 100%, while the text still shows the real
        // seconds.
        double fraction = std::clamp(seconds / total, 0.0, 1.0);
        // 45 s of 60 s gives 0.75 * 30 = 22.5, cut to 22 marks and 8 spaces.
        int filled = static_cast<int>(fraction * kBarWidth);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kBarWidth, ' ');
        std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s", bar.c_str(),
                     static_cast<int>(fraction * 100), seconds, total);
    }
    std::fflush(stderr);
}

void ProgressBar::Clear() {
    if (enabled_ && drawn_) {
        // Erase to the end of the line.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

BenchStats::BenchStats() : started_(std::chrono::steady_clock::now()) {}

void BenchStats::Add(Kind kind, std::chrono::steady_clock::duration elapsed) {
    ++tallies_[kind].samples;
    tallies_[kind].time += elapsed;
}

void BenchStats::Print(FILE* out) const {
    // In the order of Kind, whose values index both this array and tallies_.
    const char* names[2] = {"video", "audio"};
    for (int kind : {kVideo, kAudio}) {
        const Tally& tally = tallies_[kind];
        // Leaves out a kind without samples, which would also divide by zero below.
        if (tally.samples == 0) {
            continue;
        }
        double seconds = std::chrono::duration<double>(tally.time).count();
        std::fprintf(out, "bench %s: %lld samples in %.3f s, %.1f samples/s, %.3f ms per sample\n",
                     names[kind], static_cast<long long>(tally.samples), seconds,
                     seconds > 0 ? static_cast<double>(tally.samples) / seconds : 0.0,
                     1000.0 * seconds / static_cast<double>(tally.samples));
    }
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    std::fprintf(out, "bench total: %.3f s in the decode loop, peak memory %ld KiB\n", wall,
                 usage.ru_maxrss);
}
