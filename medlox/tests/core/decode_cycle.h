// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// One decoder's whole life as a host lives it, a step at a time: create,
// open, probe, describe, samples, seek, more samples, time to offset,
// delete. Every record and stream description the decoder hands back is
// checked as a host relies on it, and everything delivered goes into one
// hash, so two runs can be compared byte for byte.

#include <cstdint>
#include <string>
#include <vector>

#include "core/medlox.h"
#include "medlox/decoder.h"

namespace decode_cycle {

struct CycleSpec {
    std::string url;
    int frames_before_seek = 8;
    int64_t seek_position = 10000000;  // 100 ns
    int frames_after_seek = 8;         // at most; the cycle goes on after the end of the source
    int64_t offset_time = 5000000;     // for ConvertTimeToOffset
};

enum class StepKind { kCreate, kOpen, kCount, kInfo, kFrame, kSeek, kTimeToOffset, kDelete };

struct Step {
    StepKind kind;
    int argument;  // the component of kInfo
    std::string name;
};

class DecodeCycle {
public:
    explicit DecodeCycle(CycleSpec spec);
    ~DecodeCycle();
    DecodeCycle(const DecodeCycle&) = delete;
    DecodeCycle& operator=(const DecodeCycle&) = delete;

    const std::vector<Step>& Steps() const { return steps_; }
    // Runs the next step and returns its status (0 for steps without one).
    int32_t RunStep();
    bool Done() const { return next_ == steps_.size(); }
    // Runs every step left.
    void RunAll();

    // The decoder's insides while it exists, else null.
    CMedlox* Inside() const;
    // The statuses of the steps run so far.
    const std::vector<int32_t>& Statuses() const { return statuses_; }
    // Samples delivered with data.
    int Samples() const { return samples_; }
    // Statuses, stream numbers, flags, times and bytes of everything delivered.
    uint64_t Hash() const { return hash_; }
    // What a host would have found wrong with the records handed back.
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    int32_t Frame(const std::string& step);
    int32_t Info(int component, const std::string& step);
    void Mix(const void* bytes, size_t size);
    template <class T>
    void MixValue(T value) {
        Mix(&value, sizeof value);
    }

    CycleSpec spec_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    IStrovaDecoder* decoder_ = nullptr;
    std::vector<int32_t> statuses_;
    int samples_ = 0;
    uint64_t hash_ = 14695981039346656037ull;
    std::vector<std::string> problems_;
};

}  // namespace decode_cycle
