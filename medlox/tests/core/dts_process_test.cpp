// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/dts_process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

#include "access_test_support.h"

namespace {

// FFmpeg's marker for a packet without a timestamp. The stage must recognise it before scaling, as
// it is no real tick count.
constexpr int64_t kNoTs = AV_NOPTS_VALUE;
// 100 ns per tick of a millisecond time base, and of a 100-ns one.
constexpr double kMs = 10000.0;
constexpr double kUnit = 1.0;

// How a CDTSProcess is set up for a row. The defaults describe a recorded source with both
// components, times already in 100-ns units and 400000 per picture, which is 40 ms or 25 pictures
// per second.
struct Source {
    bool live = false;
    bool has_video = true;
    bool has_audio = true;
    bool is_flv = false;
    int64_t start = 0;
    double video_factor = kUnit;
    double audio_factor = kUnit;
    double frame_duration = 400000.0;
};

// The 0 after the start is the total duration, which no row looks at. audio_factor is not passed,
// because the audio path takes it with each packet; the table hands it to Apply instead.
CDTSProcess Make(const Source& s) {
    return CDTSProcess(s.live, s.has_video, s.has_audio, s.is_flv, s.start, 0, s.video_factor,
                       s.frame_duration);
}

enum class Op { Video, Audio, Seek, Resync, Stop };

// One step of a scenario. Resync and Stop use neither number, and Seek uses only the value.
struct Call {
    Op op;
    int64_t value;  // dts, or the seek position
    int64_t duration;
};

Call Video(int64_t dts, int64_t duration = 0) { return {Op::Video, dts, duration}; }
Call Audio(int64_t dts, int64_t duration = 0) { return {Op::Audio, dts, duration}; }
// The position is on the container's clock, so it includes the start: with a start of 1 s, a seek
// to 600000000 aims 59 s into the media.
Call Seek(int64_t position) { return {Op::Seek, position, 0}; }
// Begins a new phase without a new target; an earlier seek target stays in force for the offset.
Call Resync() { return {Op::Resync, 0, 0}; }
Call Stop() { return {Op::Stop, 0, 0}; }

// audio_factor: 100 ns per tick of the audio track, which the audio path keeps.
void Apply(CDTSProcess& dts, const std::vector<Call>& calls, double audio_factor = kUnit) {
    // The calls share one object and their order counts, since each result depends on the sync
    // timestamp and last times left by the calls before. The comparisons below check every step,
    // while a table row lists only the final state.
    for (const Call& call : calls) {
        switch (call.op) {
            case Op::Video: {
                // The times a sample gets are the last video outputs.
                const CDTSProcess::Times times =
                    dts.ProcessVideoTimestamp(call.value, call.duration);
                EXPECT_EQ(times.start, dts.LastVideoTime());
                EXPECT_EQ(times.duration, dts.LastVideoDuration());
                break;
            }
            case Op::Audio: {
                const CDTSProcess::Times times =
                    dts.ProcessAudioTimestamp(call.value, call.duration, audio_factor);
                EXPECT_EQ(times.start, dts.LastAudioTime());
                EXPECT_EQ(times.duration, dts.LastAudioDuration());
                break;
            }
            case Op::Seek:
                dts.StartSeekSync(call.value);
                break;
            case Op::Resync:
                dts.Resync();
                break;
            case Op::Stop:
                dts.Stop();
                break;
        }
    }
}

// The rows fill this by position and all members have the same type, so a changed order would
// still compile and compare the wrong values.
struct Expected {
    // Scaled timestamp minus start minus sync timestamp. With a start of 10000000, packets at
    // 30000000 and 34000000 give 0 and 4000000. A packet without a timestamp adds the whole part
    // of the frame duration to the last time: 333333.7 twice gives 666666, not 667.
    int64_t video_time;
    // Ticks times the factor, so 40 ms ticks give 400000. A packet without a timestamp gets 10000,
    // which is 1 ms, whatever came before.
    int64_t video_duration;
    // Unlike video, audio without a timestamp does not move on: after 100 ms the time stays at
    // 1000000 and the duration becomes 0, even though 26 was passed in.
    int64_t audio_time;
    int64_t audio_duration;
    // The lowest timestamp since the last seek or resync, relative to the start and shared by both
    // components; -1 until a packet sets it. Video at 40 ms sets 400000, and audio at 0 then
    // lowers it to 0.
    int64_t sync_timestamp;
    // Sync timestamp plus start minus seek target: 585000000 + 10000000 - 600000000 = -5000000. It
    // is updated only during a phase. Without a seek it stays 0, and with the sync timestamp still
    // unset the -1 goes into the sum, giving -600000001.
    int64_t sync_offset;
    // The start can move: a packet at 5000000 pulls a start of 10000000 down to its own time, and
    // a live FLV source can move it up once over an initial jump.
    int64_t start;
};

struct Row {
    const char* name;
    Source source;
    std::vector<Call> calls;
    Expected expected;
};

// Without audio, a sync phase needs only the video packet to end.
Source VideoOnly(double factor = kUnit) {
    Source s;
    s.has_audio = false;
    s.video_factor = factor;
    return s;
}

Source AudioOnly(double factor = kUnit) {
    Source s;
    s.has_video = false;
    s.audio_factor = factor;
    return s;
}

// Both tracks share one factor here, so the same tick count means the same time on either side.
Source Both(double factor = kUnit, int64_t start = 0) {
    Source s;
    s.video_factor = factor;
    s.audio_factor = factor;
    s.start = start;
    return s;
}

// With live false, the same packet at 30000017 must leave the start at 0, which shows that being
// FLV is not enough for the jump to be absorbed.
Source LiveFlv(int64_t start, bool live = true) {
    Source s = Both(kUnit, start);
    s.live = live;
    s.is_flv = true;
    return s;
}

Source WithFrameDuration(double frame) {
    Source s = VideoOnly();
    s.frame_duration = frame;
    return s;
}

// Each row: construction, calls, then the last outputs
// {video time, video duration, audio time, audio duration, sync timestamp, sync offset, start}.
const Row kRows[] = {
    {"FirstVideoSampleIsZero", Both(kMs), {Video(5000, 40)}, {0, 400000, 0, 0, 50000000, 0, 0}},
    {"FirstAudioSampleIsZero", Both(kMs), {Audio(7000, 26)}, {0, 0, 0, 260000, 70000000, 0, 0}},
    {"VideoAheadOfAudioStartsAtZero", Both(kMs), {Video(40, 40)}, {0, 400000, 0, 0, 400000, 0, 0}},
    {"LaterAudioLowersSyncTimestamp",
     Both(kMs),
     {Video(40, 40), Audio(0, 26)},
     {0, 400000, 0, 260000, 0, 0, 0}},
    {"NextVideoRelativeToLoweredSync",
     Both(kMs),
     {Video(40, 40), Audio(0, 26), Video(80, 40)},
     {800000, 400000, 0, 260000, 0, 0, 0}},
    {"VideoWithoutDtsAddsFrameDuration",
     VideoOnly(),
     {Video(0, 400000), Video(2000000, 400000), Video(kNoTs)},
     {2400000, 10000, 0, 0, 0, 0, 0}},
    {"FrameDurationTruncatedTowardZero",
     WithFrameDuration(333333.7),
     {Video(0), Video(kNoTs), Video(kNoTs)},
     {666666, 10000, 0, 0, 0, 0, 0}},
    {"AudioWithoutDtsRepeatsTime",
     AudioOnly(kMs),
     {Audio(0, 26), Audio(100, 26), Audio(kNoTs, 26)},
     {0, 0, 1000000, 0, 0, 0, 0}},
    // -3 * 1.5 = -4.5 becomes -4, not -5; 3 * 1.5 = 4.5 becomes 4.
    {"ProductsTruncatedTowardZero",
     VideoOnly(1.5),
     {Video(-3, 3), Video(3, 3)},
     {8, 4, 0, 0, -4, 0, 0}},
    {"StartIsSubtracted",
     Both(kUnit, 10000000),
     {Video(30000000), Video(34000000)},
     {4000000, 0, 0, 0, 20000000, 0, 10000000}},
    {"TimestampBelowStartLowersStart",
     Both(kUnit, 10000000),
     {Video(5000000), Video(9000000)},
     {4000000, 0, 0, 0, 0, 0, 5000000}},
    // 3 s: the start moves to the packet's whole microsecond, leaving 7.
    {"LiveFlvAbsorbsStartJump", LiveFlv(0), {Video(30000017)}, {0, 0, 0, 0, 7, 0, 30000010}},
    {"LiveFlvAbsorbsOnlyOnce",
     LiveFlv(0),
     {Video(30000017), Video(90000017)},
     {60000000, 0, 0, 0, 7, 0, 30000010}},
    {"LiveFlvAudioAbsorbsStartJump", LiveFlv(0), {Audio(30000017)}, {0, 0, 0, 0, 7, 0, 30000010}},
    {"LiveFlvOneSecondIsNoJump", LiveFlv(0), {Video(10000000)}, {0, 0, 0, 0, 10000000, 0, 0}},
    // Start 5 s, packet 8 s: q = 8,000,000 is not above 50,000,000.
    {"LiveFlvComparesQuotientWithStart",
     LiveFlv(50000000),
     {Video(80000000)},
     {0, 0, 0, 0, 30000000, 0, 50000000}},
    {"FlvNotLiveKeepsStart", LiveFlv(0, false), {Video(30000017)}, {0, 0, 0, 0, 30000017, 0, 0}},
    {"SeekRebasesOutputTimes",
     Both(),
     {Video(0), Video(3000000), Audio(2000000), Seek(50000000)},
     {1000000, 0, 0, 0, -1, 0, 0}},
    // Seek to 60 s on the container's clock, which starts at 1 s; the first
    // packet lies at 59.5 s on that clock (58.5 s after the start): the
    // samples start half a second before the requested position.
    {"SeekOffsetIsSyncMinusTarget",
     Both(kUnit, 10000000),
     {Video(20000000, 400000), Seek(600000000), Video(595000000, 400000)},
     {0, 400000, 0, 0, 585000000, -5000000, 10000000}},
    {"SeekOffsetWithSyncStillUnset",
     Both(),
     {Seek(600000000), Video(kNoTs)},
     {400000, 10000, 0, 0, -1, -600000001, 0}},
    // The offset follows the sync timestamp through the step that ends the
    // phase, and no further.
    {"SeekOffsetFrozenAfterPhase",
     Both(),
     {Seek(100000000), Video(120000000), Audio(110000000), Video(105000000), Audio(115000000)},
     {0, 0, 10000000, 0, 105000000, 10000000, 0}},
    {"ResyncKeepsSeekTarget",
     Both(),
     {Seek(100000000), Video(100000000), Audio(100000000), Video(140000000), Resync(),
      Audio(90000000)},
     {40000000, 0, 0, 0, 90000000, -10000000, 0}},
    {"ResyncWithoutSeekLeavesOffset",
     VideoOnly(),
     {Video(50000000), Resync(), Video(70000000)},
     {0, 0, 0, 0, 70000000, 0, 0}},
    {"StopFreezesOffset",
     Both(),
     {Seek(100000000), Video(120000000), Stop(), Audio(90000000)},
     {0, 0, 0, 0, 90000000, 20000000, 0}},
};

// Failures name the row instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DtsTable : public testing::TestWithParam<Row> {};

// Each row gets a fresh object, so rows do not depend on each other or on their order.
TEST_P(DtsTable, LastOutputs) {
    const Row& row = GetParam();
    CDTSProcess dts = Make(row.source);
    Apply(dts, row.calls, row.source.audio_factor);
    EXPECT_EQ(dts.LastVideoTime(), row.expected.video_time);
    EXPECT_EQ(dts.LastVideoDuration(), row.expected.video_duration);
    EXPECT_EQ(dts.LastAudioTime(), row.expected.audio_time);
    EXPECT_EQ(dts.LastAudioDuration(), row.expected.audio_duration);
    EXPECT_EQ(dts.SyncTimestamp(), row.expected.sync_timestamp);
    EXPECT_EQ(dts.SyncOffset(), row.expected.sync_offset);
    EXPECT_EQ(dts.Start(), row.expected.start);
}

INSTANTIATE_TEST_SUITE_P(Cases, DtsTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) {
                             // GoogleTest makes this part of the test's name, so row names must be
                             // unique and consist of letters, digits and underscores.
                             return std::string(row.param.name);
                         });

using Lines = std::vector<std::pair<std::string, std::string>>;

// Keeps level and text apart and in order. Comparing the whole list also catches lines that should
// not have been logged.
Lines Logged(const access_test::LogCapture& capture) {
    Lines lines;
    for (const access_test::LogEntry& entry : capture.Entries()) {
        lines.emplace_back(entry.level, entry.text);
    }
    return lines;
}

// Padded with two spaces to the seven characters of "WARNING", as the captured levels are.
const char kTrace[] = "TRACE  ";
const char kWarning[] = "WARNING";

TEST(DtsProcess, CreatedWithoutSyncPhaseOrTarget) {
    // The start and the duration differ, and so do the two component flags, so arguments stored in
    // the wrong place show up.
    CDTSProcess dts(true, true, false, true, 123, 456, 1.5, 3.5);
    EXPECT_EQ(dts.Live(), 1);
    EXPECT_EQ(dts.HasVideo(), 1);
    EXPECT_EQ(dts.HasAudio(), 0);
    EXPECT_EQ(dts.IsFlv(), 1);
    EXPECT_EQ(dts.Start(), 123);
    EXPECT_EQ(dts.Duration(), 456);
    // Adds the three flags, which read as 0 or 1, to check in one go that none is set.
    EXPECT_EQ(dts.Syncing() + dts.VideoSynced() + dts.AudioSynced(), 0);
    EXPECT_EQ(dts.SyncTimestamp(), -1);
    EXPECT_EQ(dts.SeekTarget(), -1);
    EXPECT_EQ(dts.SyncOffset(), 0);
    EXPECT_EQ(dts.LastVideoTime() + dts.LastVideoDuration() + dts.LastAudioTime() +
                  dts.LastAudioDuration(),
              0);
}

TEST(DtsProcess, MissingTimestampsLogWarnings) {
    CDTSProcess dts = Make(Both());
    access_test::LogCapture capture;
    dts.ProcessVideoTimestamp(kNoTs, 0);
    dts.ProcessAudioTimestamp(kNoTs, 0, kUnit);
    // There is no "Set Sync TS" line: a packet without a timestamp does not set the sync
    // timestamp.
    EXPECT_EQ(Logged(capture), (Lines{{kWarning, "Video dts Is Invalid!\r\n"},
                                      {kWarning, "Audio dts Is Invalid!\r\n"}}));
}

// 2500 ms sets the first value and 3000 ms is higher, so it logs nothing. Audio at 1234 ms lowers
// the shared value and is logged under its own name; the same time again is no drop.
TEST(DtsProcess, SyncTimestampLoggedOnlyWhenItDrops) {
    CDTSProcess dts = Make(Both(kMs));
    access_test::LogCapture capture;
    dts.ProcessVideoTimestamp(2500, 40);
    dts.ProcessVideoTimestamp(3000, 40);
    dts.ProcessAudioTimestamp(1234, 26, kMs);
    dts.ProcessAudioTimestamp(1234, 26, kMs);
    EXPECT_EQ(Logged(capture), (Lines{{kTrace, "[Video]Set Sync TS: 2500 ms\r\n"},
                                      {kTrace, "[Audio]Set Sync TS: 1234 ms\r\n"}}));
}

TEST(DtsProcess, SyncTimestampPrintedAsUnsigned32BitMilliseconds) {
    CDTSProcess dts = Make(VideoOnly());
    access_test::LogCapture capture;
    dts.ProcessVideoTimestamp((4294967296LL + 5) * 10000, 0);  // 2^32 + 5 ms
    // Lower than the value before, so it is logged too. As 32 unsigned bits, -2000 becomes
    // 4294967296 - 2000 = 4294965296.
    dts.ProcessVideoTimestamp(-20000000, 0);                   // -2000 ms
    EXPECT_EQ(Logged(capture), (Lines{{kTrace, "[Video]Set Sync TS: 5 ms\r\n"},
                                      {kTrace, "[Video]Set Sync TS: 4294965296 ms\r\n"}}));
}

// The second video packet logs nothing, because its side is already done. Audio at 0 does not
// lower the sync timestamp, so only its sync line and the one for the stream follow. The last
// packet comes after the phase and is silent.
TEST(DtsProcess, SeekPhaseLogsEachSideOnceThenStream) {
    CDTSProcess dts = Make(Both());
    access_test::LogCapture capture;
    dts.StartSeekSync(0);
    dts.ProcessVideoTimestamp(0, 0);
    dts.ProcessVideoTimestamp(400000, 0);
    dts.ProcessAudioTimestamp(0, 0, kUnit);
    dts.ProcessAudioTimestamp(260000, 0, kUnit);
    EXPECT_EQ(Logged(capture), (Lines{{kTrace, "[Video]Set Sync TS: 0 ms\r\n"},
                                      {kTrace, "Video Sync OK.\r\n"},
                                      {kTrace, "Audio Sync OK.\r\n"},
                                      {kTrace, "Stream Sync OK.\r\n"}}));
    // The end of the phase clears the marks of both sides as well, so the next phase starts
    // afresh.
    EXPECT_EQ(dts.Syncing() + dts.VideoSynced() + dts.AudioSynced(), 0);
}

// A missing timestamp still counts as the component's packet: it logs the warning and then ends
// the phase.
TEST(DtsProcess, SingleComponentPhaseEndsAtItsFirstPacket) {
    struct Case {
        Source source;
        bool video;
        Lines lines;
    };
    const Case cases[] = {
        {VideoOnly(),
         true,
         {{kWarning, "Video dts Is Invalid!\r\n"},
          {kTrace, "Video Sync OK.\r\n"},
          {kTrace, "Stream Sync OK.\r\n"}}},
        {AudioOnly(),
         false,
         {{kWarning, "Audio dts Is Invalid!\r\n"},
          {kTrace, "Audio Sync OK.\r\n"},
          {kTrace, "Stream Sync OK.\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video ? "video only" : "audio only");
        CDTSProcess dts = Make(c.source);
        // Opens the phase before the capture begins, so that the lists hold only what the packet
        // logs.
        dts.Resync();
        access_test::LogCapture capture;
        Apply(dts, {c.video ? Video(kNoTs) : Audio(kNoTs)});
        EXPECT_EQ(Logged(capture), c.lines);
        EXPECT_EQ(dts.Syncing(), 0);
    }
}

TEST(DtsProcess, ResyncDuringPhaseChangesNothing) {
    CDTSProcess dts = Make(Both());
    Apply(dts, {Seek(100000000), Video(120000000), Video(130000000)});
    // A time other than 0 makes an unwanted rebase visible: it would take 4000000 off both sides
    // and leave 6000000 and 0.
    dts.SetLastAudioTime(4000000);
    dts.Resync();
    EXPECT_EQ(dts.Syncing(), 1);
    EXPECT_EQ(dts.VideoSynced(), 1);
    EXPECT_EQ(dts.SyncTimestamp(), 120000000);
    EXPECT_EQ(dts.LastVideoTime(), 10000000);
    EXPECT_EQ(dts.LastAudioTime(), 4000000);
    EXPECT_EQ(dts.SeekTarget(), 100000000);

    // The phase still ends with the audio side alone.
    access_test::LogCapture capture;
    // Later than the sync timestamp of 120000000, so no new sync line appears. The video side was
    // done before Resync and is not asked for again.
    dts.ProcessAudioTimestamp(125000000, 0, kUnit);
    EXPECT_EQ(Logged(capture),
              (Lines{{kTrace, "Audio Sync OK.\r\n"}, {kTrace, "Stream Sync OK.\r\n"}}));
}

TEST(DtsProcess, StopEndsPhaseWithoutStreamSync) {
    CDTSProcess dts = Make(Both());
    access_test::LogCapture capture;
    Apply(dts, {Seek(0), Video(0), Stop()});
    EXPECT_EQ(dts.Syncing() + dts.VideoSynced() + dts.AudioSynced(), 0);
    // With the phase still open, this audio packet would log its sync line and end the phase.
    // After Stop both packets pass in silence.
    Apply(dts, {Audio(0), Video(400000)});
    EXPECT_EQ(Logged(capture),
              (Lines{{kTrace, "[Video]Set Sync TS: 0 ms\r\n"}, {kTrace, "Video Sync OK.\r\n"}}));
}

// Takes the smaller last time off both sides, so the earlier one lands on 0 and the gap stays: -20
// and 30 become 0 and 50. Compared as unsigned, -20 would be the larger one and the result would
// be -50 and 0.
TEST(DtsProcess, RebaseOutputTimesUsesSignedMinimum) {
    struct Case {
        int64_t video, audio, video_after, audio_after;
    };
    const Case cases[] = {
        {-20, 30, 0, 50},
        {30, -20, 50, 0},
        {7000000, 3000000, 4000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.video << ", " << c.audio);
        CDTSProcess dts = Make(Both());
        dts.SetLastVideoTime(c.video);
        dts.SetLastAudioTime(c.audio);
        // An arbitrary value other than -1, so that the reset checked below is seen to happen.
        dts.SetSyncTimestamp(5);
        dts.RebaseOutputTimes();
        EXPECT_EQ(dts.LastVideoTime(), c.video_after);
        EXPECT_EQ(dts.LastAudioTime(), c.audio_after);
        EXPECT_EQ(dts.SyncTimestamp(), -1);
    }
}

}  // namespace
