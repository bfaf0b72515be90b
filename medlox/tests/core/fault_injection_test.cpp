// SPDX-License-Identifier: LGPL-2.1-or-later
// Every guarded call of a decoder's whole life fails once in turn, the way
// it fails for real: each FFmpeg call of a kind faults inside its guard,
// each TRY_malloc returns null. The failing operation returns the code of
// its kind, the records handed to the host stay sound, the fault is
// reported in the log, nothing leaks beyond what a fault abandons on
// purpose, and the next decoder on the same file decodes as if nothing had
// happened.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/fault_injection.h"
#include "access_test_support.h"
#include "decode_cycle.h"
#include "log/log_writer.h"
#include "test_media.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define MEDLOX_TEST_LSAN 1
#endif

namespace {

using decode_cycle::CycleSpec;
using decode_cycle::DecodeCycle;
using fault_injection::Kind;
using fault_injection::kKindCount;
using fault_injection::ScopedFaultInjection;

CycleSpec Spec() {
    CycleSpec spec;
    spec.url = core_test::AvMp4();
    spec.frames_before_seek = 8;
    // Near the end, and on past it: the decoders are drained too.
    spec.seek_position = 15000000;
    spec.frames_after_seek = 40;
    spec.offset_time = 5000000;
    return spec;
}

// What a fault of each kind must leave behind. The stored code goes to the
// decoder's fault slot; the closers keep none, and a failed allocation is
// no fault.
struct KindRow {
    Kind kind;
    const char* report_name;  // null: nothing is reported
    int32_t stored;           // 0: nothing is stored
};

const KindRow kRows[] = {
    {Kind::kOpenInput, "CFFMPEGWrapper::TRY_av_open_input_file", MEDLOX_E_FAULT},
    {Kind::kFindStreamInfo, "CFFMPEGWrapper::TRY_av_find_stream_info", MEDLOX_E_FAULT},
    {Kind::kFindDecoder, "CFFMPEGWrapper::TRY_avcodec_find_decoder", MEDLOX_E_FAULT_FIND_DECODER},
    {Kind::kCodecOpen, "CFFMPEGWrapper::TRY_avcodec_open", MEDLOX_E_FAULT_CODEC_OPEN},
    {Kind::kCodecClose, "CFFMPEGWrapper::TRY_avcodec_close", 0},
    {Kind::kDecodeAudio, "CFFMPEGWrapper::TRY_avcodec_decode_audio2", MEDLOX_E_FAULT_DECODE_AUDIO},
    {Kind::kDecodeVideo, "CFFMPEGWrapper::TRY_avcodec_decode_video", MEDLOX_E_FAULT_DECODE_VIDEO},
    {Kind::kReadFrame, "CFFMPEGWrapper::TRY_av_read_frame", MEDLOX_E_FAULT},
    {Kind::kSeekFrame, "CFFMPEGWrapper::TRY_av_seek_frame", MEDLOX_E_FAULT},
    {Kind::kCloseInput, "CFFMPEGWrapper::TRY_av_close_input_file", 0},
    {Kind::kFreePacket, "CMedlox::GetNextFrame", MEDLOX_E_FAULT},
    {Kind::kFlushBuffers, "CMedlox::ProcessSeekReq", MEDLOX_E_FAULT_FLUSH_BUFFERS},
    {Kind::kMalloc, nullptr, 0},
};

// The status of the operation in which the call failed, where the host
// sees one: a decode, a packet freed or a flush that fails only loses
// samples.
std::optional<int32_t> ExpectedStatus(Kind kind, bool first_malloc_of_call) {
    switch (kind) {
        case Kind::kOpenInput:
            return MEDLOX_E_FAULT_OPEN_INPUT;
        case Kind::kFindStreamInfo:
            return MEDLOX_E_FAULT_FIND_STREAM_INFO;
        case Kind::kFindDecoder:
            return MEDLOX_E_NO_DECODER;
        case Kind::kCodecOpen:
            return MEDLOX_E_CODEC_OPEN_FAILED;
        case Kind::kReadFrame:
            return MEDLOX_E_FAULT_READ_FRAME;
        case Kind::kSeekFrame:
            return MEDLOX_E_SEEK_FAILED;
        case Kind::kMalloc:
            // The record of GetNextFrame is its first allocation; a sample's
            // data that cannot be allocated only loses the sample.
            if (first_malloc_of_call) return MEDLOX_E_OUT_OF_MEMORY;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

using Counts = std::array<uint64_t, kKindCount>;

Counts CountsOf(const ScopedFaultInjection& injection) {
    Counts counts{};
    for (int k = 0; k < kKindCount; ++k)
        counts[static_cast<size_t>(k)] = injection.Calls(static_cast<Kind>(k));
    return counts;
}

// The clean cycle: the calls of each kind made up to the end of each step.
struct Baseline {
    std::vector<Counts> counts_after;
    std::vector<int32_t> statuses;
    uint64_t hash = 0;
    int samples = 0;
};

Baseline RunClean() {
    Baseline baseline;
    ScopedFaultInjection counting;
    DecodeCycle cycle(Spec());
    while (!cycle.Done()) {
        cycle.RunStep();
        baseline.counts_after.push_back(CountsOf(counting));
    }
    EXPECT_TRUE(cycle.Problems().empty()) << cycle.Problems().front();
    baseline.statuses = cycle.Statuses();
    baseline.hash = cycle.Hash();
    baseline.samples = cycle.Samples();
    return baseline;
}

off_t LogSize() {
    struct stat status {};
    return stat(g_LogWriter.Path().c_str(), &status) == 0 ? status.st_size : 0;
}

// What the log gained from `offset` on.
std::string LogFrom(off_t offset) {
    std::string text;
    FILE* file = fopen(g_LogWriter.Path().c_str(), "rb");
    if (file == nullptr) return text;
    if (fseeko(file, offset, SEEK_SET) == 0) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    }
    fclose(file);
    return text;
}

// The decoder's FFmpeg objects, by address, as they were before a step.
struct Held {
    AVFormatContext* format = nullptr;
    std::vector<AVCodecContext*> codecs;  // by stream index
    AVFrame* audio_frame = nullptr;
    AVFrame* video_frame = nullptr;
    int audio_index = -1;
    int video_index = -1;
};

Held HeldBy(CMedlox* inside) {
    Held held;
    if (inside == nullptr) return held;
    held.format = inside->Source().Context();
    held.audio_index = inside->Audio().Index();
    held.video_index = inside->Video().Index();
    for (unsigned i = 0; i < inside->Source().StreamCount(); ++i) {
        const int index = static_cast<int>(i);
        held.codecs.push_back(index == held.video_index ? inside->Video().Codec()
                                                        : inside->Audio().Codec(index));
    }
    held.audio_frame = inside->Audio().Frame();
    held.video_frame = inside->Video().Frame();
    return held;
}

AVCodecContext* CodecAt(const Held& held, int index) {
    return index >= 0 && static_cast<size_t>(index) < held.codecs.size()
               ? held.codecs[static_cast<size_t>(index)]
               : nullptr;
}

// What a fault of `kind` leaves behind on purpose, kept reachable so that
// the leak check counts only what was lost by mistake: the object the
// faulted call was working on is never used or freed again.
std::vector<std::string> KeepAbandoned(Kind kind, const Held& before, uint64_t closes_in_step) {
    std::vector<std::string> kept;
    auto keep = [&kept](void* block, const char* what) {
        if (block == nullptr) return;
        access_test::Abandon(block);
        kept.push_back(what);
    };
    switch (kind) {
        case Kind::kFindStreamInfo:
        case Kind::kCloseInput:
            keep(before.format, "format context");
            break;
        case Kind::kDecodeAudio:
            keep(CodecAt(before, before.audio_index), "audio codec context");
            keep(before.audio_frame, "frame");
            break;
        case Kind::kDecodeVideo:
            keep(CodecAt(before, before.video_index), "video codec context");
            keep(before.video_frame, "frame");
            break;
        case Kind::kCodecClose: {
            // The decoder closes its codecs in stream order.
            uint64_t seen = 0;
            for (AVCodecContext* codec : before.codecs) {
                if (codec != nullptr && ++seen == closes_in_step) keep(codec, "codec context");
            }
            break;
        }
        case Kind::kCodecOpen:
            kept.push_back("codec context being opened");
            break;
        case Kind::kFreePacket:
            kept.push_back("packet data and side data (kept before the fault)");
            break;
        default:
            break;
    }
    return kept;
}

void KeepPacketReferences(void* context) {
    const CMedlox* inside = static_cast<DecodeCycle*>(context)->Inside();
    const AVPacket* packet = inside != nullptr ? inside->Packet() : nullptr;
    if (packet == nullptr) return;
    access_test::Abandon(packet->buf);
    access_test::Abandon(packet->side_data);
}

// The step in which the n-th call of `kind` is made.
size_t StepOfCall(const Baseline& baseline, Kind kind, uint64_t n) {
    for (size_t step = 0; step < baseline.counts_after.size(); ++step) {
        if (baseline.counts_after[step][static_cast<size_t>(kind)] >= n) return step;
    }
    return baseline.counts_after.size();
}

class FaultInjectionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        InitFFMPEG();
        log_ = new access_test::LogCapture;
        baseline_ = new Baseline(RunClean());
    }
    static void TearDownTestSuite() {
        delete baseline_;
        delete log_;
    }

    // Runs the cycle with the n-th call of the row's kind failing.
    void RunCase(const KindRow& row, uint64_t n) {
        const Kind kind = row.kind;
        const std::string name =
            std::string(fault_injection::KindName(kind)) + " #" + std::to_string(n);
        SCOPED_TRACE(name);
        const size_t fault_step = StepOfCall(*baseline_, kind, n);
        ASSERT_LT(fault_step, baseline_->counts_after.size());
        const uint64_t before_step =
            fault_step == 0 ? 0
                            : baseline_->counts_after[fault_step - 1][static_cast<size_t>(kind)];
        {
            ScopedFaultInjection injection;
            injection.FailAt(kind, n);
            DecodeCycle cycle(Spec());
            if (kind == Kind::kFreePacket) {
                // The packet's references as the faulting unref finds them:
                // the next read writes over the packet.
                injection.BeforeFailure(KeepPacketReferences, &cycle);
            }
            while (!cycle.Done()) {
                const size_t step = cycle.Statuses().size();
                if (step != fault_step) {
                    cycle.RunStep();
                    continue;
                }
                const Held held = HeldBy(cycle.Inside());
                const off_t log_offset = LogSize();
                int32_t status = 0;
                {
                    // A codec context that faults while it is being opened
                    // is never held where the test can see it: what the
                    // failing open allocates is left out of the leak check.
                    // So is the format context (made before the open, for
                    // its interrupt callback) and the options of an open
                    // that faults.
                    std::optional<access_test::ScopedLeakCheckOff> off;
                    if (kind == Kind::kCodecOpen || kind == Kind::kOpenInput) off.emplace();
                    status = cycle.RunStep();
                }
                const std::string& step_name = cycle.Steps()[step].name;
                EXPECT_EQ(injection.Injected(), 1u) << step_name;
                const std::optional<int32_t> expected = ExpectedStatus(kind, n == before_step + 1);
                if (expected) {
                    EXPECT_EQ(status, *expected) << step_name;
                }
                if (row.stored != 0 && cycle.Inside() != nullptr) {
                    EXPECT_EQ(cycle.Inside()->FaultSlot(), row.stored) << step_name;
                }
                if (row.report_name != nullptr) {
                    const std::string report =
                        std::string("Exception    : Func: ") + row.report_name + ",Line: ";
                    const std::string logged = LogFrom(log_offset);
                    EXPECT_NE(logged.find(report), std::string::npos) << step_name << ": no report";
                    EXPECT_NE(logged.find("Code         : 0xC0000005\r\n"), std::string::npos)
                        << step_name;
                }
                for (const std::string& what : KeepAbandoned(kind, held, n - before_step)) {
                    ++abandoned_[what];
                }
            }
            EXPECT_EQ(injection.Injected(), 1u);
            for (const std::string& problem : cycle.Problems()) ADD_FAILURE() << problem;
        }
        // The next decoder on the same file is not disturbed.
        DecodeCycle after(Spec());
        after.RunAll();
        EXPECT_EQ(after.Statuses(), baseline_->statuses);
        EXPECT_EQ(after.Hash(), baseline_->hash);
#ifdef MEDLOX_TEST_LSAN
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks beyond what the fault abandons";
#endif
    }

    static access_test::LogCapture* log_;
    static Baseline* baseline_;
    std::map<std::string, int> abandoned_;  // what a fault abandoned, and how often
};

access_test::LogCapture* FaultInjectionTest::log_ = nullptr;
Baseline* FaultInjectionTest::baseline_ = nullptr;

// One program runs every case: the log switch is shared by the processes
// of a test program, and another one turning it off and on again for its
// own capture could hide a report.
TEST_F(FaultInjectionTest, EveryGuardedCallFailsInTurn) {
    uint64_t total = 0;
    for (const KindRow& row : kRows) {
        SCOPED_TRACE(fault_injection::KindName(row.kind));
        const uint64_t calls = baseline_->counts_after.back()[static_cast<size_t>(row.kind)];
        // The cycle makes calls of every kind.
        EXPECT_GT(calls, 0u);
        abandoned_.clear();
        for (uint64_t n = 1; n <= calls; ++n) {
            RunCase(row, n);
            if (HasFatalFailure()) return;
        }
        total += calls;
        std::cout << fault_injection::KindName(row.kind) << ": " << calls
                  << " calls failed in turn; abandoned:";
        for (const auto& [what, count] : abandoned_) std::cout << " " << what << " x" << count;
        std::cout << (abandoned_.empty() ? " nothing\n" : "\n");
    }
    std::cout << total << " failures in all\n";
}

}  // namespace
