// SPDX-License-Identifier: LGPL-2.1-or-later
#include "decode_cycle.h"

#include <cstring>
#include <utility>

namespace decode_cycle {

namespace {

// A MediaSample pointer no decoder hands out: left in place when a call
// returns no record.
MediaSample* const kNoRecord = reinterpret_cast<MediaSample*>(alignof(MediaSample));

// The statuses with which GetNextFrame hands out no record: nothing open,
// the deferred seek failed, no memory for the record.
bool ComesWithoutRecord(int32_t status) {
    // Every other status, failures included, must come with a record, which Frame checks and
    // releases.
    return status == MEDLOX_E_INVALID_ARGUMENT || status == MEDLOX_E_SEEK_FAILED ||
           status == MEDLOX_E_OUT_OF_MEMORY;
}

// Fill for a StreamInfo before the call. It is not zero, so a failing call that merely clears a
// field is noticed as well.
constexpr uint8_t kUntouched = 0xA5;

}  // namespace

// Only lays out the plan; nothing touches a decoder until RunStep. With the default spec that is 5
// steps, 8 frames, the seek, 8 frames and 2 last steps, 24 in all. The loops read spec_ because
// the parameter has been moved from.
DecodeCycle::DecodeCycle(CycleSpec spec) : spec_(std::move(spec)) {
    steps_.push_back({StepKind::kCreate, 0, "CreateDecoder"});
    steps_.push_back({StepKind::kOpen, 0, "OpenUrl"});
    steps_.push_back({StepKind::kCount, 0, "GetStreamCount"});
    steps_.push_back({StepKind::kInfo, 0, "GetStreamInfo(0)"});
    steps_.push_back({StepKind::kInfo, 1, "GetStreamInfo(1)"});
    for (int i = 0; i < spec_.frames_before_seek; ++i) {
        steps_.push_back({StepKind::kFrame, 0, "GetNextFrame #" + std::to_string(i + 1)});
    }
    steps_.push_back({StepKind::kSeek, 0, "StreamSeek"});
    for (int i = 0; i < spec_.frames_after_seek; ++i) {
        steps_.push_back(
            {StepKind::kFrame, 0, "GetNextFrame after seek #" + std::to_string(i + 1)});
    }
    steps_.push_back({StepKind::kTimeToOffset, 0, "ConvertTimeToOffset"});
    steps_.push_back({StepKind::kDelete, 0, "delete"});
}

// Covers a cycle dropped before its delete step. After that step decoder_ is null and this does
// nothing.
DecodeCycle::~DecodeCycle() { delete decoder_; }

// The cast is unchecked: it relies on CreateDecoder handing out a CMedlox. A null decoder_ stays
// null.
CMedlox* DecodeCycle::Inside() const { return static_cast<CMedlox*>(decoder_); }

void DecodeCycle::RunAll() {
    while (!Done()) RunStep();
}

int32_t DecodeCycle::RunStep() {
    // Call only while Done() is false, as RunAll does: next_ is not checked against the size. It
    // moves on before the step runs, so a failing step is not repeated.
    const Step& step = steps_[next_++];
    // Stays 0 when there is no decoder. If creation failed, the later steps still run as no-ops,
    // and statuses_ keeps one entry for each step run.
    int32_t status = 0;
    switch (step.kind) {
        case StepKind::kCreate:
            status = CreateDecoder(&decoder_);
            break;
        case StepKind::kOpen:
            if (decoder_ != nullptr) status = decoder_->OpenUrl(spec_.url.c_str(), false);
            break;
        case StepKind::kCount:
            if (decoder_ != nullptr) {
                // The count goes into the hash even when the call fails, so it needs a fixed start
                // value: an untouched count always mixes as -1.
                int32_t count = -1;
                status = decoder_->GetStreamCount(&count);
                if (status == MEDLOX_OK && count != 1 && count != 2) {
                    problems_.push_back(step.name + ": count " + std::to_string(count));
                }
                MixValue(count);
            }
            break;
        case StepKind::kInfo:
            status = Info(step.argument, step.name);
            break;
        case StepKind::kFrame:
            status = Frame(step.name);
            break;
        case StepKind::kSeek:
            if (decoder_ != nullptr) status = decoder_->StreamSeek(0, spec_.seek_position);
            break;
        case StepKind::kTimeToOffset:
            if (decoder_ != nullptr) {
                // A marker that is no valid offset. After a failure any other value means the call
                // wrote to it; after a success a leftover -7 is reported by the check for negative
                // offsets.
                int64_t offset = -7;
                status = decoder_->ConvertTimeToOffset(spec_.offset_time, &offset);
                if (status != MEDLOX_OK && offset != -7) {
                    problems_.push_back(step.name + ": offset written on failure");
                }
                if (status == MEDLOX_OK && offset < 0) {
                    problems_.push_back(step.name + ": offset " + std::to_string(offset));
                }
                // A failure mixes 0, so a stray write shows up in problems_ and not as a different
                // hash.
                MixValue(status == MEDLOX_OK ? offset : 0);
            }
            break;
        case StepKind::kDelete:
            delete decoder_;
            // Keeps the destructor from deleting a second time and makes Inside() return null from
            // here on.
            decoder_ = nullptr;
            break;
    }
    statuses_.push_back(status);
    // Mixed after the step's own data, so two runs that differ only in a status still get
    // different hashes.
    MixValue(status);
    return status;
}

int32_t DecodeCycle::Info(int component, const std::string& step) {
    if (decoder_ == nullptr) return 0;
    StreamInfo info;
    // Filling the whole object sets its padding too, which lets the memcmp below compare every
    // byte. StreamInfo must stay plain data for this.
    memset(&info, kUntouched, sizeof info);
    const int32_t status = decoder_->GetStreamInfo(component, &info);
    StreamInfo untouched;
    memset(&untouched, kUntouched, sizeof untouched);
    if (status != MEDLOX_OK) {
        if (memcmp(&info, &untouched, sizeof info) != 0)
            problems_.push_back(step + ": written on failure");
        // Nothing of the description is hashed on failure; RunStep still mixes the status.
        return status;
    }
    if (info.nType == 0) {
        if (info.nWidth <= 0 || info.nWidth > 16384 || info.nHeight <= 0 || info.nHeight > 16384) {
            problems_.push_back(step + ": video size " + std::to_string(info.nWidth) + "x" +
                                std::to_string(info.nHeight));
        }
        MixValue(info.nWidth);
        MixValue(info.nHeight);
    } else if (info.nType == 1) {
        if (info.nChannels <= 0 || info.nChannels > 8 || info.nSampleRate <= 0 ||
            info.nSampleRate > 384000 || info.nBitsPerSample != 16) {
            problems_.push_back(step + ": audio " + std::to_string(info.nChannels) + " channels, " +
                                std::to_string(info.nSampleRate) + " Hz, " +
                                std::to_string(info.nBitsPerSample) + " bits");
        }
        MixValue(info.nChannels);
        MixValue(info.nSampleRate);
    } else {
        problems_.push_back(step + ": type " + std::to_string(info.nType));
    }
    return status;
}

int32_t DecodeCycle::Frame(const std::string& step) {
    if (decoder_ == nullptr) return 0;
    // Tells a pointer the call left alone from one it set to null. With a null start the two would
    // look the same.
    MediaSample* sample = kNoRecord;
    const int32_t status = decoder_->GetNextFrame(&sample);
    if (ComesWithoutRecord(status)) {
        if (sample != kNoRecord) {
            problems_.push_back(step + ": a record with status " + std::to_string(status));
            // The marker and null were never records, so only a real pointer is given back.
            if (sample != nullptr) decoder_->ReleaseFrame(sample);
        }
        return status;
    }
    if (sample == kNoRecord || sample == nullptr) {
        problems_.push_back(step + ": no record with status " + std::to_string(status));
        return status;
    }
    // Copies the fields only: pData still points at the decoder's bytes, so the record must stay
    // unreleased until they are hashed.
    const MediaSample record = *sample;
    std::string problem;
    // Faults are collected in one string, so a record with several of them makes a single entry in
    // problems_.
    if (record.nResult != status) problem += " nResult " + std::to_string(record.nResult);
    if (record.wReserved != 0 || record.dwReserved != 0 || record.dwPadding != 0)
        problem += " reserved fields set";
    if (status == MEDLOX_OK) {
        if (record.pData == nullptr || record.dwLength == 0) problem += " no data";
        // The key flag may be set or clear; with it masked out, exactly SAMPLE_FLAGS_BASE must
        // remain.
        if ((record.dwFlags & ~SAMPLE_FLAG_VIDEO_KEY) != SAMPLE_FLAGS_BASE) {
            problem += " flags " + std::to_string(record.dwFlags);
        }
        if (record.wStreamNum > 1) problem += " stream " + std::to_string(record.wStreamNum);
        if (record.duration < 0) problem += " negative duration";
    } else if (record.pData != nullptr || record.dwLength != 0 || record.dwFlags != 0 ||
               record.stime != 0 || record.duration != 0) {
        problem += " a failed read with content";
    }
    if (!problem.empty()) problems_.push_back(step + ":" + problem);
    // A record with problems is still counted and hashed as long as it has data, so two runs with
    // the same fault still compare equal.
    if (status == MEDLOX_OK && record.pData != nullptr) {
        ++samples_;
        MixValue(record.wStreamNum);
        MixValue(record.dwFlags);
        MixValue(record.stime);
        MixValue(record.duration);
        MixValue(record.dwLength);
        Mix(record.pData, record.dwLength);
    }
    // Failed reads bring a record too, so this runs for both outcomes. It has to follow Mix, which
    // reads the record's bytes.
    decoder_->ReleaseFrame(sample);
    return status;
}

// Xors in one byte, then multiplies, with unsigned wraparound at 64 bits. The result depends on
// the order of the bytes, so the same samples in another order give another hash. MixValue passes
// a value's raw bytes, which makes the hash depend on type width and byte order.
void DecodeCycle::Mix(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash_ = (hash_ ^ p[i]) * 1099511628211ull;
    }
}

}  // namespace decode_cycle
