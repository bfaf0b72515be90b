// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// What medlox-play shows while it runs and reports at the end: a progress
// bar on a terminal, and the --bench figures.

#include <chrono>
#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    // Draws nothing unless enabled (stderr is a terminal). Times in 100 ns;
    // offset is added to the samples' times, which start near 0 after a seek.
    ProgressBar(bool enabled, int64_t offset, int64_t duration);

    // At most ten redraws a second.
    void Update(int64_t sample_time);
    // Erases the bar, before other output to the terminal and at the end.
    void Clear();

private:
    bool enabled_;
    int64_t offset_;
    int64_t duration_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};

class BenchStats {
public:
    enum Kind { kVideo, kAudio };

    BenchStats();
    // One GetNextFrame call that delivered a sample of this kind.
    void Add(Kind kind, std::chrono::steady_clock::duration elapsed);
    // Samples per second and time per sample of each kind, the wall time
    // since construction and the peak memory of the process.
    void Print(FILE* out) const;

private:
    struct Tally {
        int64_t samples = 0;
        std::chrono::steady_clock::duration time{};
    };

    std::chrono::steady_clock::time_point started_;
    Tally tallies_[2];
};
