// SPDX-License-Identifier: LGPL-2.1-or-later
// Video decoded on several threads: the host's thread count reaches the
// codec, and the pictures, their times and flags are those of one thread,
// also the ones drained at the end and the ones after a seek.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/fault_injection.h"
#include "access_test_support.h"
#include "core/codec_open.h"
#include "core/frame_thread_times.h"
#include "delivery_test_support.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

struct ThreadCase {
    std::string name;  // the container follows from the extension
    std::vector<std::string> encoder;
};

// Matroska gives the first two h264 packets no dts; MPEG-2, HEVC and VP9
// have frame threads of their own; AV1 goes to libdav1d, which keeps
// pictures back on threads of its own.
const std::vector<ThreadCase> kCases = {
    {"threads_h264.mp4", {"-c:v", "libx264", "-bf", "2"}},
    {"threads_h264.mkv", {"-c:v", "libx264", "-bf", "2"}},
    {"threads_mpeg2.mkv", {"-c:v", "mpeg2video", "-bf", "2"}},
    {"threads_hevc.mp4", {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=2"}},
    {"threads_vp9.mkv", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}},
    {"threads_av1.mkv", {"-c:v", "libaom-av1", "-cpu-used", "8", "-usage", "realtime"}},
};

// 2 s with a key frame every 12 pictures, and mono AAC.
const std::string& Clip(const ThreadCase& c) { return ThreadsMedia(c.name, c.encoder); }

// FFmpeg's frame threads hand pictures over through atomics in libavcodec,
// which ThreadSanitizer does not see: every picture would be reported.
#ifdef __SANITIZE_THREAD__
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "FFmpeg's own threads are not instrumented"
#else
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

DecoderPtr OpenWithThreads(const std::string& path, int32_t threads) {
    DecoderPtr decoder = Created();
    if (!decoder) return nullptr;
    EXPECT_EQ(decoder->OpenUrl(path.c_str(), false), 0);
    EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_DECODE_THREADS, threads, 0), 0);
    int32_t count = 0;
    EXPECT_EQ(decoder->GetStreamCount(&count), 0);
    for (int32_t n = 0; n < count; ++n) {
        StreamInfo info = {};
        EXPECT_EQ(decoder->GetStreamInfo(n, &info), 0);
    }
    return decoder;
}

// What a host sees of one stream: each sample's time, length, flags, bytes.
struct StreamSamples {
    std::vector<int64_t> times;
    std::vector<int64_t> durations;
    std::vector<uint32_t> flags;
    std::vector<std::vector<uint8_t>> data;
};

// From `first` on: the samples of the stream that come after that many of
// the other stream's.
StreamSamples Samples(const std::vector<Record>& records, uint16_t stream, size_t first = 0) {
    StreamSamples samples;
    const std::vector<Record> of_stream = OfStream(records, stream);
    for (size_t i = first; i < of_stream.size(); ++i) {
        const Record& record = of_stream[i];
        samples.times.push_back(record.stime);
        samples.durations.push_back(record.duration);
        samples.flags.push_back(record.dwFlags);
        samples.data.push_back(record.data);
    }
    return samples;
}

void ExpectSameSamples(const StreamSamples& threaded, const StreamSamples& single) {
    EXPECT_EQ(threaded.times, single.times);
    EXPECT_EQ(threaded.durations, single.durations);
    EXPECT_EQ(threaded.flags, single.flags);
    EXPECT_TRUE(threaded.data == single.data) << "the pictures' bytes differ";
}

// Both streams to the end, and the sync offset then; with `seek_to` >= 0
// after a seek there, taken once 10 samples are out.
struct DecodeRun {
    std::vector<Record> records;
    uint16_t video = 0;  // its stream number
    int64_t sync_offset = 0;
};

DecodeRun Decode(const std::string& path, int32_t threads, int64_t seek_to) {
    DecodeRun run;
    DecoderPtr decoder = OpenWithThreads(path, threads);
    if (!decoder) return run;
    run.video = VideoNumberOf(decoder.get());
    EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, VIDEO_OUTPUT_RGB32, 0), 0);
    if (seek_to >= 0) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Next(decoder.get()).status, 0);
        EXPECT_EQ(decoder->StreamSeek(0, seek_to), 0);
    }
    run.records = ReadToEnd(decoder.get());
    EXPECT_EQ(decoder->GetSyncOffset(&run.sync_offset), 0);
    return run;
}

size_t AudioBeforeFirstPicture(const std::vector<Record>& records, uint16_t video) {
    size_t count = 0;
    for (const Record& record : records) {
        if (record.status != 0) break;
        if (record.wStreamNum == video) return count;
        ++count;
    }
    return count;
}

TEST(DecodeThreads, ThreadsChangeNeitherPicturesNorTimes) {
    SKIP_UNDER_THREAD_SANITIZER();
    for (const ThreadCase& c : kCases) {
        const std::string& path = Clip(c);
        for (int64_t seek_to : {int64_t{-1}, int64_t{10000000}}) {
            const DecodeRun single = Decode(path, 1, seek_to);
            const uint16_t video = single.video;
            const uint16_t audio = static_cast<uint16_t>(1 - video);
            ASSERT_GT(OfStream(single.records, video).size(), 10u) << c.name;
            for (int32_t threads : {2, 4}) {
                SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads" +
                             (seek_to >= 0 ? ", after a seek" : ""));
                const DecodeRun threaded = Decode(path, threads, seek_to);
                ASSERT_EQ(threaded.video, video);
                ExpectSameSamples(Samples(threaded.records, video), Samples(single.records, video));
                // The pictures come later, so after a seek the sound that
                // comes before the first picture starts the sync phase
                // alone: those samples are timed from the first of them.
                const size_t early =
                    seek_to < 0 ? 0 : AudioBeforeFirstPicture(threaded.records, video);
                ExpectSameSamples(Samples(threaded.records, audio, early),
                                  Samples(single.records, audio, early));
                EXPECT_EQ(Samples(threaded.records, audio).data,
                          Samples(single.records, audio).data);
                EXPECT_EQ(threaded.sync_offset, single.sync_offset);
                EXPECT_EQ(threaded.records.back().status, single.records.back().status);
            }
        }
    }
}

TEST(DecodeThreads, TheCountReachesTheCodecOnlyBeforeTheStreamsOpen) {
    const std::string& path = Clip(kCases[0]);
    struct CountCase {
        std::vector<int32_t> given;  // in turn, before GetStreamCount
        int expected;                // the codec's thread count
    };
    const std::vector<CountCase> cases = {
        {{}, 1}, {{3}, 3}, {{0}, DecodeThreadCount(0)}, {{40}, 16}, {{2, -1}, 2}, {{4, 1}, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        DecoderPtr decoder = Created();
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->OpenUrl(path.c_str(), false), 0);
        for (int32_t threads : c.given) {
            EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_DECODE_THREADS, threads, 0), 0);
        }
        int32_t count = 0;
        ASSERT_EQ(decoder->GetStreamCount(&count), 0);
        const AVCodecContext* codec = Inside(decoder).Video().Codec();
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->thread_count, c.expected);
        // Too late: the codec is open.
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_DECODE_THREADS, 8, 0), 0);
        EXPECT_EQ(Inside(decoder).Video().Codec()->thread_count, c.expected);
    }
}

// The guard covers the calling thread as before: a fault there abandons the
// codec, its threads included, and the sound plays on.
TEST(DecodeThreads, AFaultOnTheCallingThreadIsStillCaught) {
    SKIP_UNDER_THREAD_SANITIZER();
    const std::string& path = Clip(kCases[0]);
    const DecodeRun clean = Decode(path, 2, -1);
    DecoderPtr decoder = OpenWithThreads(path, 2);
    ASSERT_TRUE(decoder);
    const uint16_t video = VideoNumberOf(decoder.get());
    AVCodecContext* codec = Inside(decoder).Video().Codec();
    AVFrame* frame = Inside(decoder).Video().Frame();
    ASSERT_NE(codec, nullptr);
    std::vector<Record> records;
    {
        fault_injection::ScopedFaultInjection injection;
        injection.FailAt(fault_injection::Kind::kDecodeVideo, 8);
        records = ReadToEnd(decoder.get());
        EXPECT_EQ(injection.Injected(), 1u);
    }
    // Never freed: the leak check must not count it.
    access_test::Abandon(codec);
    access_test::Abandon(frame);
    EXPECT_EQ(Inside(decoder).Video().Codec(), nullptr);
    EXPECT_LT(OfStream(records, video).size(), OfStream(clean.records, video).size());
    EXPECT_EQ(OfStream(records, static_cast<uint16_t>(1 - video)).size(),
              OfStream(clean.records, static_cast<uint16_t>(1 - video)).size());
    EXPECT_EQ(records.back().status, clean.records.back().status);
}

// The packets' times handed back to the pictures that come out late: a
// picture takes its packet's, the packets before it that gave none are
// forgotten, a picture of no packet sent (drained) gets no duration, and
// packets without a dts are matched in their order too.
TEST(FrameThreadTimes, APictureTakesTheTimesOfThePacketThatGaveIt) {
    constexpr int64_t kNone = AV_NOPTS_VALUE;
    struct Step {
        bool sent;  // a packet sent, else a picture out
        int64_t dts;
        int64_t duration;  // sent: the packet's; out: the one expected
    };
    const std::vector<Step> steps = {
        {true, kNone, 1}, {true, kNone, 2},  {true, 10, 3},
        {true, 20, 4},    {false, kNone, 1},  // the first packet without a dts
        {false, 20, 4},                       // the one with dts 10 gave no picture
        {false, 10, 0},                       // forgotten: no packet with it is left
        {true, 30, 5},    {true, 30, 6},      // the same dts twice: in order
        {false, 30, 5},   {false, 30, 6},    {false, kNone, 0},  // drained
    };
    FrameThreadTimes times;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        if (step.sent) {
            times.Sent(step.dts, step.duration);
            continue;
        }
        const FrameThreadTimes::Times taken = times.TakeFor(step.dts);
        EXPECT_EQ(taken.dts, step.dts);
        EXPECT_EQ(taken.duration, step.duration);
    }
    // A flush forgets what was sent.
    times.Sent(40, 7);
    times.Clear();
    EXPECT_EQ(times.TakeFor(40).duration, 0);
}

}  // namespace
