// SPDX-License-Identifier: LGPL-2.1-or-later
// Eight decoders on eight threads at once, each on a source of its own (seven
// containers and codecs from files, one strv stream), some with a guarded
// call failing on their thread, while another thread switches logging on and
// off the way medlox-log does. Each decoder must deliver exactly what the
// same source delivers when decoded alone on one thread with the same
// failure.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/fault_injection.h"
#include "access_test_support.h"
#include "decode_cycle.h"
#include "log/log_writer.h"
#include "pipora_control.h"
#include "platform/session_switch.h"
#include "strv_test_support.h"
#include "test_media.h"

namespace {

using decode_cycle::CycleSpec;
using decode_cycle::DecodeCycle;
using fault_injection::Kind;
using fault_injection::ScopedFaultInjection;

// The IOID must be the same in the stream that SetUpTestSuite registers and in the URL of the strv
// source, or that source would find no stream.
constexpr int kStrvIoid = 31;

// The URL comes from a function, so the media is asked for when the test runs and not while static
// objects are being set up. The lambdas in the table capture nothing, which lets them convert to
// this plain pointer.
struct Source {
    const char* name;
    std::string (*url)();
    Kind fail_kind;  // kCount: nothing fails
    uint64_t fail_at;
};

// Five of the eight rows have a failure, each of a different kind; the mp4, avi and asf rows have
// none and must come through undisturbed beside them.
const Source kSources[] = {
    {"mpeg4 + aac in mp4",
     [] {
         return core_test::ConcurrencyMedia("conc_mpeg4_aac.mp4", "mpeg4", "aac", 8000,
                                            {"-b:a", "16k"});
     },
     Kind::kCount, 0},
    {"h264 + pcm in mkv",
     [] {
         return core_test::ConcurrencyMedia("conc_h264_pcm.mkv", "libx264", "pcm_s16le", 8000,
                                            {"-bf", "2"});
     },
     Kind::kDecodeVideo, 6},
    {"mjpeg + pcm in avi",
     [] { return core_test::ConcurrencyMedia("conc_mjpeg_pcm.avi", "mjpeg", "pcm_s16le", 11025); },
     Kind::kCount, 0},
    {"flv1 + mp3 in flv",
     [] { return core_test::ConcurrencyMedia("conc_flv_mp3.flv", "flv", "libmp3lame", 22050); },
     Kind::kReadFrame, 9},
    {"wmv2 + wmav2 in asf",
     [] {
         return core_test::ConcurrencyMedia("conc_wmv.asf", "wmv2", "wmav2", 8000, {"-b:a", "32k"});
     },
     Kind::kCount, 0},
    {"mpeg2 + mp2 in ts",
     [] { return core_test::ConcurrencyMedia("conc_mpeg2_mp2.ts", "mpeg2video", "mp2", 16000); },
     Kind::kMalloc, 12},
    {"theora + vorbis in ogg",
     [] { return core_test::ConcurrencyMedia("conc_theora.ogg", "libtheora", "libvorbis", 16000); },
     Kind::kFlushBuffers, 1},
    {"vp8 + opus in webm, as a strv stream",
     [] {
         return access_test::StrvFileUrl(
             core_test::ConcurrencyMedia("conc_vp8_opus.webm", "libvpx", "libopus", 48000,
                                         {"-b:v", "100k"}),
             kStrvIoid);
     },
     Kind::kDecodeAudio, 3},
};
constexpr size_t kSourceCount = sizeof kSources / sizeof kSources[0];

// What one decode leaves behind. Hash, samples and injected are compared between the lone and the
// concurrent run; problems are reported as failures in both.
struct Outcome {
    uint64_t hash = 0;
    int samples = 0;
    uint64_t injected = 0;
    std::vector<std::string> problems;
};

// Both runs of a source take the same plan from here. Their hashes can only be compared because
// the steps are identical.
CycleSpec SpecFor(const std::string& url) {
    CycleSpec spec;
    spec.url = url;
    spec.frames_before_seek = 10;
    spec.seek_position = 12000000;
    spec.frames_after_seek = 160;  // past the end
    spec.offset_time = 2000000;
    return spec;
}

// Handed to the callback as a void pointer. It borrows the cycle and lives on Decode's stack, so
// it is valid only within that call.
struct Failing {
    const DecodeCycle* cycle;
    Kind kind;
};

// A decode that faults abandons its codec context and the frame it was
// writing, on purpose: kept reachable, so that the leak check at exit
// counts only what is lost by mistake.
void KeepWhatTheFaultAbandons(void* context) {
    const auto* failing = static_cast<const Failing*>(context);
    // Without a decoder inside the cycle there is nothing to keep. Failure kinds other than the
    // two decode kinds pass through both branches below untouched.
    CMedlox* inside = failing->cycle->Inside();
    if (inside == nullptr) return;
    if (failing->kind == Kind::kDecodeAudio) {
        access_test::Abandon(inside->Audio().Codec(inside->Audio().Index()));
        access_test::Abandon(inside->Audio().Frame());
    } else if (failing->kind == Kind::kDecodeVideo) {
        access_test::Abandon(inside->Video().Codec());
        access_test::Abandon(inside->Video().Frame());
    }
}

// One whole decode of a source on the calling thread, with its failure.
Outcome Decode(const Source& source, const std::string& url) {
    Outcome outcome;
    // Declared before the cycle and so destroyed after it: the injection scope also covers the
    // cycle's teardown.
    ScopedFaultInjection injection;
    DecodeCycle cycle(SpecFor(url));
    Failing failing = {&cycle, source.fail_kind};
    // Kind::kCount arms nothing, so such a source must report zero injected failures.
    if (source.fail_kind != Kind::kCount) {
        injection.FailAt(source.fail_kind, source.fail_at);
        injection.BeforeFailure(KeepWhatTheFaultAbandons, &failing);
    }
    cycle.RunAll();
    outcome.hash = cycle.Hash();
    outcome.samples = cycle.Samples();
    outcome.injected = injection.Injected();
    outcome.problems = cycle.Problems();
    return outcome;
}

// Switches logging on and off through the session switch, as medlox-log
// does, until stopped; leaves it on.
class LogToggler {
public:
    LogToggler()
        : switch_(platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr)) {
        // Started in the constructor's body, when the switch, the stop flag and the counter it
        // uses are already initialised.
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                // An even count switches off, an odd one on: 0 resets, 1 sets, 2 resets again. A
                // call that fails leaves the count alone, so the same step is tried again on the
                // next pass.
                if (toggles_ % 2 == 0 ? switch_->Reset() : switch_->Set()) ++toggles_;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Runs whatever the parity of the count at the stop, and is not counted as a toggle.
            switch_->Set();
        });
    }
    ~LogToggler() { Stop(); }
    int Stop() {
        // The flag has to be set before the join, or the loop would never end. A second call, as
        // from the destructor after an explicit Stop, finds nothing to join and returns the same
        // count.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return toggles_;
    }

private:
    std::unique_ptr<platform::SessionSwitch> switch_;
    std::atomic<bool> stop_{false};
    // Needs no atomic: only the thread touches it while running, and Stop reads it after the join.
    int toggles_ = 0;
    std::thread thread_;
};

class ConcurrencyTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        InitFFMPEG();
        log_ = new access_test::LogCapture;
        pipora_stub::Reset();
        pipora_stub::AddStream(kStrvIoid, access_test::FileStream());
    }
    static void TearDownTestSuite() { delete log_; }
    static access_test::LogCapture* log_;
};

access_test::LogCapture* ConcurrencyTest::log_ = nullptr;

TEST_F(ConcurrencyTest, EightDecodersDeliverWhatEachDeliversAlone) {
    std::vector<std::string> urls;
    std::vector<Outcome> alone;
    // The lone decodes run first and serve as the reference for both rounds. The URLs are gathered
    // here too, so the threads later only read them.
    for (const Source& source : kSources) {
        urls.push_back(source.url());
        alone.push_back(Decode(source, urls.back()));
        SCOPED_TRACE(source.name);
        // Exactly one failure must have fired where one is armed; zero would mean that the decode
        // never reached that call.
        EXPECT_EQ(alone.back().injected, source.fail_kind == Kind::kCount ? 0u : 1u);
        // Two decodes that deliver nothing would also compare equal, hence a lower limit.
        EXPECT_GT(alone.back().samples, 10);
        for (const std::string& problem : alone.back().problems) ADD_FAILURE() << problem;
    }

    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round) {
        // Sized in advance, so each thread writes its own element without a lock and nothing is
        // reallocated under it.
        std::vector<Outcome> together(kSourceCount);
        std::mutex mutex;
        std::condition_variable start;
        bool go = false;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < kSourceCount; ++i) {
            // The index is copied because the loop goes on changing it; the rest is taken by
            // reference and outlives the threads, which are joined within the round.
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // The predicate covers spurious wakeups and a thread that arrives after the
                    // notification. The lock ends with this block, so the decodes do not wait for
                    // one another.
                    start.wait(lock, [&] { return go; });
                }
                together[i] = Decode(kSources[i], urls[i]);
            });
        }
        // Created before the gate opens, and stopped only after every decoder thread is joined, so
        // that the switching spans the decodes.
        LogToggler toggler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        start.notify_all();
        for (std::thread& thread : threads) thread.join();
        const int toggles = toggler.Stop();

        uint64_t injected = 0;
        for (size_t i = 0; i < kSourceCount; ++i) {
            SCOPED_TRACE(kSources[i].name);
            EXPECT_EQ(together[i].hash, alone[i].hash);
            EXPECT_EQ(together[i].samples, alone[i].samples);
            EXPECT_EQ(together[i].injected, alone[i].injected);
            for (const std::string& problem : together[i].problems) ADD_FAILURE() << problem;
            // Comes to 5 in a round where each armed failure fires once.
            injected += together[i].injected;
        }
        std::cout << "round " << round + 1 << ": " << kSourceCount << " decoder threads, "
                  << injected << " failures injected, " << toggles << " log switches\n";
    }
    for (size_t i = 0; i < kSourceCount; ++i) {
        std::cout << "  " << kSources[i].name << ": " << alone[i].samples << " samples"
                  << (kSources[i].fail_kind == Kind::kCount
                          ? std::string()
                          : std::string(", ") + fault_injection::KindName(kSources[i].fail_kind) +
                                " #" + std::to_string(kSources[i].fail_at) + " failing")
                  << "\n";
    }
    // The strv source has been decoded three times by now, once alone and once per round; each
    // cycle was destroyed when its Decode returned, so no stream object may remain.
    EXPECT_EQ(pipora_stub::GetCounts().outstanding, 0);
}

}  // namespace
