// SPDX-License-Identifier: LGPL-2.1-or-later
// The timing rules of medlox-play's window, without a window: which picture
// goes on screen when, where samples sit after a seek, the sound's time line
// and clock, the picture's place in the window, the subtitle cues and the
// test script's parser and runner, the window's title.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio_clock.h"
#include "av_timing.h"
#include "play_error.h"
#include "subtitle_cues.h"
#include "window_script.h"
#include "window_title.h"

namespace {

// Times are counted in ticks of 100 ns: 10,000 ticks make a millisecond and 10,000,000 a second.
constexpr int64_t kMs = 10000;
constexpr int64_t kSecond = 1000 * kMs;

TEST(DecidePicture, EarlyWaitsDueShowsLateDrops) {
    struct Case {
        const char* what;
        int64_t picture;
        // Empty while no later picture has been decoded. Without one there is nothing better to
        // show, so even a picture that is 500 ms late goes up.
        std::optional<int64_t> next;
        int64_t clock;
        PictureAction action;
        int64_t wait;
    };
    // A picture waits while the clock is before it by more than a small tolerance: at 970 ms the
    // one for 1000 ms waits 30 ms, at 999 ms it is shown. It is dropped once the clock has reached
    // the next picture: with the next at 1040 ms, a clock of 1030 shows it and 1040 drops it.
    // Waits are differences, so negative times need no special case: -20 - (-60) = 40 ms.
    const Case cases[] = {
        {"early by 30 ms", 1000 * kMs, 1040 * kMs, 970 * kMs, PictureAction::kWait, 30 * kMs},
        {"early within the tolerance", 1000 * kMs, 1040 * kMs, 999 * kMs, PictureAction::kShow, 0},
        {"exactly due", 1000 * kMs, 1040 * kMs, 1000 * kMs, PictureAction::kShow, 0},
        {"late, the next not yet due", 1000 * kMs, 1040 * kMs, 1030 * kMs, PictureAction::kShow, 0},
        {"late and the next due too", 1000 * kMs, 1040 * kMs, 1040 * kMs, PictureAction::kDrop, 0},
        {"late, no next decoded yet", 1000 * kMs, std::nullopt, 1500 * kMs, PictureAction::kShow,
         0},
        {"a next picture that goes back in time", 1000 * kMs, 900 * kMs, 1000 * kMs,
         PictureAction::kDrop, 0},
        {"negative times after a seek", -20 * kMs, 20 * kMs, -60 * kMs, PictureAction::kWait,
         40 * kMs},
    };
    for (const Case& c : cases) {
        PictureDecision decision = DecidePicture(c.picture, c.next, c.clock);
        EXPECT_EQ(decision.action, c.action) << c.what;
        // The wait has a meaning for kWait alone, so it is not compared for the other actions.
        if (c.action == PictureAction::kWait) {
            EXPECT_EQ(decision.wait, c.wait) << c.what;
        }
    }
}

TEST(DecidePicture, PlaysAStreamOnTimeAndDropsOnlyWhatIsLate) {
    // 25 pictures a second and a clock looked at every 5 ms, with a 90 ms
    // stall in the middle: each picture goes up once at its time, and only
    // the ones whose time passed during the stall are dropped.
    std::vector<int64_t> queue;
    for (int i = 0; i < 25; ++i) {
        // 400,000 ticks are 40 ms, which puts the pictures at 0, 40, 80 and so on up to 960 ms.
        queue.push_back(i * 400000);
    }
    std::vector<int64_t> shown;
    int dropped = 0;
    for (int64_t clock = 0; clock < kSecond && !queue.empty(); clock += 5 * kMs) {
        // The clock goes straight from 395 to 490 ms. At 490 the picture for 400 is dropped
        // because 440 is due; at 495 the one for 440 is dropped because 480 is due; at 500 the one
        // for 480 is shown, as 520 is still ahead. That makes 2 dropped and 23 shown.
        if (clock == 400 * kMs) {
            clock += 90 * kMs;
        }
        // One picture taken at each look, as the window does.
        std::optional<int64_t> next =
            queue.size() > 1 ? std::optional<int64_t>(queue[1]) : std::nullopt;
        PictureDecision decision = DecidePicture(queue[0], next, clock);
        if (decision.action == PictureAction::kWait) {
            // The picture stays at the front of the queue and is judged again at the next look.
            continue;
        }
        if (decision.action == PictureAction::kShow) {
            EXPECT_LE(clock - queue[0], 90 * kMs) << "picture at " << queue[0];
            shown.push_back(queue[0]);
        } else {
            ++dropped;
        }
        queue.erase(queue.begin());
    }
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(shown.size(), 23u);
}

TEST(SamplePositioner, PlacesSamplesAfterOpeningAndAfterSeeks) {
    SamplePositioner positioner;
    EXPECT_FALSE(positioner.phase_running());
    // Before the first seek the origin is zero, so a sample's own time is its position.
    EXPECT_EQ(positioner.Position(12 * kMs), 12 * kMs);

    // A seek to 60 s whose samples start 1.5 s early: the phase ends when
    // both components have delivered one, not before.
    positioner.StartSeekPhase(60 * kSecond, true, true);
    EXPECT_TRUE(positioner.phase_running());
    // The argument is true for a picture and false for sound. A second picture does not stand in
    // for the missing sound, so the phase goes on.
    EXPECT_FALSE(positioner.NoteSample(true));
    EXPECT_FALSE(positioner.NoteSample(true));
    EXPECT_TRUE(positioner.NoteSample(false));
    // The argument is added to the seek target to give the new origin: 60 s - 1.5 s = 58.5 s. A
    // sample time of 2 s then lies at 60.5 s. Multiplying before dividing keeps these values exact
    // in integers.
    positioner.EndPhase(-15 * kSecond / 10);
    EXPECT_FALSE(positioner.phase_running());
    EXPECT_EQ(positioner.Position(0), 585 * kSecond / 10);
    EXPECT_EQ(positioner.Position(2 * kSecond), 605 * kSecond / 10);

    // Sound only: the first audio sample ends the phase.
    positioner.StartSeekPhase(10 * kSecond, false, true);
    EXPECT_TRUE(positioner.NoteSample(false));
    positioner.EndPhase(3 * kMs);
    EXPECT_EQ(positioner.Position(0), 10 * kSecond + 3 * kMs);

    // A seek that failed keeps the old origin.
    positioner.StartSeekPhase(20 * kSecond, true, true);
    // The target of 20 s is forgotten and the origin of 10.003 s from the seek before stays in
    // force.
    positioner.CancelPhase();
    EXPECT_FALSE(positioner.phase_running());
    EXPECT_EQ(positioner.Position(0), 10 * kSecond + 3 * kMs);
    // Outside a phase a sample cannot end one, so the answer is false.
    EXPECT_FALSE(positioner.NoteSample(true));
}

TEST(FitPicture, KeepsTheAspectRatioCentred) {
    struct Case {
        // The picture's size, then the size of the area it has to fit into.
        int pw, ph, ow, oh;
        PictureRect want;
    };
    // The tighter side sets the scale and the rest is split evenly, rounded down. For 1920x1080 in
    // 1000x400 the height decides: the width is 400 * 1920 / 1080 = 711 and the left bar (1000 -
    // 711) / 2 = 144. For 4x4000 in 100x100 the width would round to 0 and is raised to 1, which
    // gives a left bar of 99 / 2 = 49.
    const Case cases[] = {
        {64, 48, 64, 48, {0, 0, 64, 48}},               // the same size: no scaling
        {1920, 1080, 1920, 1200, {0, 60, 1920, 1080}},  // taller window: bars above and below
        {1920, 1080, 1000, 400, {144, 0, 711, 400}},    // wider window: bars left and right
        {853, 480, 1706, 960, {0, 0, 1706, 960}},       // twice the odd size
        {320, 240, 0, 0, {0, 0, 0, 0}},                 // a minimised window
        {4, 4000, 100, 100, {49, 0, 1, 100}},           // never narrower than a pixel
    };
    for (const Case& c : cases) {
        PictureRect got = FitPicture(c.pw, c.ph, c.ow, c.oh);
        EXPECT_EQ(got.x, c.want.x) << c.pw << "x" << c.ph << " in " << c.ow << "x" << c.oh;
        EXPECT_EQ(got.y, c.want.y) << c.pw << "x" << c.ph << " in " << c.ow << "x" << c.oh;
        EXPECT_EQ(got.w, c.want.w) << c.pw << "x" << c.ph << " in " << c.ow << "x" << c.oh;
        EXPECT_EQ(got.h, c.want.h) << c.pw << "x" << c.ph << " in " << c.ow << "x" << c.oh;
    }
}

// 1 kHz mono: 2 bytes a millisecond, so byte counts read as times.
const PcmFormat kMono1k{1, 1000};

// All bytes of a block have the same value, so a byte pulled later tells which block it came from;
// 0 stands for silence.
std::vector<uint8_t> Pcm(size_t ms, uint8_t value) { return std::vector<uint8_t>(2 * ms, value); }

std::vector<uint8_t> PullAll(AudioQueue& queue, int64_t* position) {
    // Asks for exactly what is queued, for example 200 ms as 400 bytes, so Pull adds no silence of
    // its own and the size shows how much the queue held.
    std::vector<uint8_t> out(static_cast<size_t>(2 * queue.queued_ticks() / kMs));
    queue.Pull(out.data(), out.size(), position);
    return out;
}

TEST(PcmFormat, ConvertsBytesAndTicks) {
    PcmFormat stereo48k{2, 48000};
    // Two channels of 2 bytes at 48,000 frames a second are 192,000 bytes a second.
    EXPECT_EQ(stereo48k.TicksOf(192000), kSecond);
    EXPECT_EQ(stereo48k.BytesOf(kSecond), 192000u);
    // 520 ticks are 52 microseconds, about 2.5 frames. Two whole frames of 4 bytes make 8; half a
    // frame would shift the channels against each other.
    EXPECT_EQ(stereo48k.BytesOf(520), 8u);  // 2.5 frames: whole frames only
    EXPECT_EQ(stereo48k.BytesOf(-5), 0u);
    // Ten hours of 5.1 do not overflow.
    PcmFormat surround{6, 48000};
    // The byte count is 576,000 * 36,000 = 20,736,000,000, far beyond 32 bits, and must convert
    // back to the same time.
    EXPECT_EQ(surround.TicksOf(surround.BytesOf(36000 * kSecond)), 36000 * kSecond);
}

TEST(AudioQueue, KeepsOneTimeLine) {
    struct Case {
        const char* what;
        int64_t second_at;    // the second block of 100 ms, after one at 0
        size_t want_bytes;    // all that is queued then
        uint8_t want_at_125;  // the byte that plays at 125 ms
    };
    // The first block ends at 100 ms. A second one at 120 is appended without a gap, as 20 ms is
    // within the tolerance. At 200 the gap of 100 ms adds 200 bytes of silence, which byte 250
    // falls into. At 50 the first 50 ms are cut off, leaving 200 + 100 = 300 bytes. At -900 the
    // block ends before the queued sound does, so nothing of it is left.
    const Case cases[] = {
        {"contiguous", 100 * kMs, 400, 2},
        {"rounding within 40 ms stays", 120 * kMs, 400, 2},
        {"a gap is filled with silence", 200 * kMs, 600, 0},
        {"an overlap is cut from the front", 50 * kMs, 300, 2},
        {"an overlap longer than the block drops it", -900 * kMs, 200, 0},
    };
    for (const Case& c : cases) {
        AudioQueue queue(kMono1k);
        queue.Push(0, Pcm(100, 1).data(), 200);
        queue.Push(c.second_at, Pcm(100, 2).data(), 200);
        int64_t position = -1;
        std::vector<uint8_t> out = PullAll(queue, &position);
        EXPECT_EQ(position, 0) << c.what;
        EXPECT_EQ(out.size(), c.want_bytes) << c.what;
        // Byte 250 is 125 ms at 2 bytes a millisecond. The dropped block leaves just 200 bytes, so
        // the index is checked first.
        EXPECT_EQ(out.size() > 250 ? out[250] : 0, c.want_at_125) << c.what;
    }
}

TEST(AudioQueue, StartsWithSilenceBeforeLaterSound) {
    AudioQueue queue(kMono1k);
    queue.Push(100 * kMs, Pcm(50, 7).data(), 100);
    // The sound begins at 100 ms, so starting at 60 puts 40 ms of silence in front: 40 + 50 = 90
    // ms are queued.
    queue.StartAt(60 * kMs);
    EXPECT_EQ(queue.next_position(), 60 * kMs);
    EXPECT_EQ(queue.queued_ticks(), 90 * kMs);
    uint8_t out[200];
    int64_t position = -1;
    // The 40 ms of silence fill bytes 0 to 79 and the sound starts at byte 80. This pull takes 20
    // bytes of sound and leaves 80 for the next.
    EXPECT_EQ(queue.Pull(out, 100, &position), 100u);
    EXPECT_EQ(position, 60 * kMs);
    EXPECT_EQ(out[79], 0);
    EXPECT_EQ(out[80], 7);
    // Dry: silence, and the position of the next sound is unchanged.
    EXPECT_EQ(queue.Pull(out, 200, &position), 80u);
    EXPECT_EQ(out[79], 7);
    EXPECT_EQ(out[80], 0);
    // 100 ms + 50 ms, the end of the sound: the silence that filled the rest of the buffer does
    // not move the time line.
    EXPECT_EQ(queue.next_position(), 150 * kMs);
    EXPECT_TRUE(queue.empty());
}

TEST(AudioQueue, AJumpStartsANewTimeLine) {
    AudioQueue queue(kMono1k);
    queue.Push(0, Pcm(100, 1).data(), 200);
    // An hour on (a live stream's clock jumped): no hour of silence.
    queue.Push(3600 * kSecond, Pcm(100, 2).data(), 200);
    EXPECT_EQ(queue.queued_ticks(), 200 * kMs);
    int64_t position = -1;
    uint8_t out[200];
    // The first pull takes exactly the first block, so the second one reports where the new time
    // line begins.
    queue.Pull(out, 200, &position);
    queue.Pull(out, 200, &position);
    EXPECT_EQ(position, 3600 * kSecond);
    // Cleared: the next sound sets the line again.
    queue.Clear();
    // An empty queue that was cleared has no position at all, unlike one that ran dry, which keeps
    // its place.
    EXPECT_FALSE(queue.next_position());
    queue.Push(42 * kMs, Pcm(1, 3).data(), 2);
    // The position is that of the first byte still queued, not the end of the block.
    EXPECT_EQ(queue.next_position(), 42 * kMs);
}

TEST(PlaybackClock, FollowsTheDeviceAndPauses) {
    PlaybackClock clock;
    EXPECT_FALSE(clock.started());
    // The first argument is the position in the media, the second the real time at which it holds.
    // Now() adds the real time passed since then.
    clock.Start(5 * kSecond, 100 * kSecond);
    EXPECT_EQ(clock.Now(100 * kSecond + 40 * kMs), 5 * kSecond + 40 * kMs);
    // The device says where it is; from then on the clock runs from there.
    clock.Sync(5 * kSecond + 30 * kMs, 100 * kSecond + 40 * kMs);
    // The device was 10 ms behind the running clock. From 5.030 s, another 10 ms of real time
    // leads to 5.040 s.
    EXPECT_EQ(clock.Now(100 * kSecond + 50 * kMs), 5 * kSecond + 40 * kMs);
    clock.SetPaused(true, 100 * kSecond + 50 * kMs);
    EXPECT_EQ(clock.Now(200 * kSecond), 5 * kSecond + 40 * kMs);
    clock.Sync(9 * kSecond, 150 * kSecond);  // a device paused plays nothing
    EXPECT_EQ(clock.Now(200 * kSecond), 5 * kSecond + 40 * kMs);
    // Real time passed during the pause does not count: 10 ms after resuming, the position is
    // 5.050 s, though the pause lasted almost 100 s.
    clock.SetPaused(false, 200 * kSecond);
    EXPECT_EQ(clock.Now(200 * kSecond + 10 * kMs), 5 * kSecond + 50 * kMs);
    // Stopped for a seek, paused meanwhile: it starts frozen.
    clock.Reset();
    // A pause set while the clock is stopped is kept and applies when Start() is called.
    clock.SetPaused(true, 300 * kSecond);
    clock.Start(60 * kSecond, 300 * kSecond);
    EXPECT_TRUE(clock.started());
    EXPECT_EQ(clock.Now(400 * kSecond), 60 * kSecond);
}

TEST(SubtitleCues, ShowInTheirTimeWindow) {
    SubtitleCues cues;
    cues.Add({500 * kMs, 1200 * kMs, "first"});
    cues.Add({1100 * kMs, 1500 * kMs, "second"});
    cues.Add({500 * kMs, 1200 * kMs, "first"});  // delivered again after a seek
    cues.Add({3000 * kMs, 3000 * kMs, "no length"});
    // Four cues were added but the repeated one counts once; otherwise its text would be shown
    // twice after a seek back.
    EXPECT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues.TextAt(499 * kMs), "");
    EXPECT_EQ(cues.TextAt(500 * kMs), "first");
    // Cues that overlap are joined with a line break, in order of their start.
    EXPECT_EQ(cues.TextAt(1150 * kMs), "first\nsecond");
    // The start belongs to a cue's time and the end does not: at 1200 ms "first" is already gone.
    EXPECT_EQ(cues.TextAt(1200 * kMs), "second");
    EXPECT_EQ(cues.TextAt(1500 * kMs), "");
    // A cue whose end equals its start would never be seen, so it is shown for kDefaultLength;
    // this is its last tick.
    EXPECT_EQ(cues.TextAt(3000 * kMs + SubtitleCues::kDefaultLength - 1), "no length");
    // The two cues that ended by 2000 ms go, while the one still to come at 3000 ms stays.
    cues.DropEnded(2000 * kMs);
    EXPECT_EQ(cues.size(), 1u);
}

TEST(SubtitleCues, DisplayTextOfEachKind) {
    struct Case {
        const char* payload;
        const char* want;
    };
    // Line ends become a single "\n" and the last one is removed, as are tags. An ASS event has
    // eight fields before its text, so the text starts after the eighth comma and may contain
    // commas itself; {...} blocks are removed, \N becomes a line break and \h a space. A "<" that
    // opens no tag is kept.
    const Case cases[] = {
        {"first line", "first line"},
        {"two\r\nlines\n", "two\nlines"},
        {"<i>slanted</i> <font color=\"red\">red</font>", "slanted red"},
        {"0,0,Default,,0,0,0,,Hello", "Hello"},
        {"3,-1,Sign,Name,10,10,20,Fx,{\\an8}Top\\Nline\\hend", "Top\nline end"},
        {"1, 2, 3 go", "1, 2, 3 go"},  // commas alone do not make an event
        {"你好，世界", "你好，世界"},
        {"a < b", "a < b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayText(c.payload), c.want) << c.payload;
    }
}

TEST(SubtitleCues, Utf8CodePoints) {
    EXPECT_EQ(Utf8CodePoints("a你\xF0\x9F\x98\x80"), (std::vector<uint32_t>{'a', 0x4F60, 0x1F600}));
    // These are the first two bytes of a three-byte character. Each byte that cannot be decoded
    // gives its own U+FFFD.
    EXPECT_EQ(Utf8CodePoints("\xE4\xBD"), (std::vector<uint32_t>{0xFFFD, 0xFFFD}));  // cut short
    // A continuation byte with no lead byte is replaced alone, and decoding goes on with the
    // character after it.
    EXPECT_EQ(Utf8CodePoints("\x80z"), (std::vector<uint32_t>{0xFFFD, 'z'}));
}

TEST(WindowScript, ParsesStepsAndRefusesMistakes) {
    // Steps are separated by semicolons and the spaces around them are ignored, but spaces inside
    // an argument are kept, as the path of `shot` needs.
    std::vector<ScriptStep> steps = ParseWindowScript(
        " wait-position 1.5; settle;sleep 0.25 ; key right; shot /tmp/a b.bmp; print ; size "
        "640x360");
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].kind, ScriptStep::kWaitPosition);
    EXPECT_DOUBLE_EQ(steps[0].seconds, 1.5);
    EXPECT_EQ(steps[1].kind, ScriptStep::kSettle);
    EXPECT_EQ(steps[2].kind, ScriptStep::kSleep);
    EXPECT_DOUBLE_EQ(steps[2].seconds, 0.25);
    EXPECT_EQ(steps[3].kind, ScriptStep::kKey);
    EXPECT_EQ(steps[3].text, "right");
    EXPECT_EQ(steps[4].text, "/tmp/a b.bmp");
    EXPECT_EQ(steps[5].kind, ScriptStep::kPrint);
    EXPECT_EQ(steps[6].kind, ScriptStep::kSize);
    EXPECT_EQ(steps[6].width, 640);
    EXPECT_EQ(steps[6].height, 360);

    // One example of each way to go wrong: an unknown step or key, a missing or surplus argument,
    // a negative or unreadable number, and sizes that are incomplete, zero or followed by other
    // text.
    const char* mistakes[] = {
        "jump 3", "key",     "key x",    "print now", "sleep -1",    "wait-position soon",
        "shot",   "size 64", "size x48", "size 0x48", "size 64x48px"};
    for (const char* script : mistakes) {
        try {
            ParseWindowScript(script);
            ADD_FAILURE() << "accepted: " << script;
        } catch (const PlayError& error) {
            EXPECT_EQ(error.code(), kExitBadArgument) << script;
            // The message has to quote the faulty step, so that a user can find it in a longer
            // script.
            EXPECT_NE(std::string(error.what()).find(script), std::string::npos) << error.what();
        }
    }
}

TEST(WindowTitle, NamesTheSourceAndThePosition) {
    struct Case {
        const char* source;
        int64_t position;
        int64_t duration;
        bool paused;
        const char* want;
    };
    // Seconds are rounded down, so 7.999 s reads 0:07, and a slightly negative position after a
    // seek reads 0:00. Hours appear from 3600 s on: 3599 gives 59:59 and 3723 gives 1:02:03. A
    // duration of 0 means unknown and is left out. A file is named by the last part of its path, a
    // URL in full.
    const Case cases[] = {
        {"/tmp/a b/clip.mp4", 7 * kSecond + 999 * kMs, 62 * kSecond, false,
         "clip.mp4 - 0:07 / 1:02"},
        {"clip.mkv", 0, 0, true, "clip.mkv - 0:00 (paused)"},
        {"clip.mkv", -40 * kMs, 0, false, "clip.mkv - 0:00"},
        {"http://127.0.0.1:8000/live/a.ts", 754 * kSecond, 0, false,
         "http://127.0.0.1:8000/live/a.ts - 12:34"},
        {"film.mkv", 3599 * kSecond, 3723 * kSecond, false, "film.mkv - 59:59 / 1:02:03"},
        {"film.mkv", 36000 * kSecond, 3600 * kSecond, true,
         "film.mkv - 10:00:00 / 1:00:00 (paused)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleText(SourceName(c.source), c.position, c.duration, c.paused), c.want)
            << c.source;
    }
}

// The window as the script runner sees it: it records what the runner did.
class FakeWindow : public ScriptTarget {
public:
    bool prerolling() override { return prerolling_; }
    int64_t DisplayPosition(int64_t) override { return position_; }
    bool picture_shown() override { return shown_; }
    bool quitting() override { return quit_; }
    void PressKey(const std::string& name) override {
        done_.push_back("key " + name);
        // Once set, the flag stays set, so keys pressed after q cannot undo the quit.
        quit_ = quit_ || name == "q";
    }
    void RequestSize(int width, int height) override {
        done_.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    // Answers false until the test sets the fields to the requested size, which is how the test
    // holds the runner at a `size` step.
    bool DrawsAt(int width, int height) override { return width == draws_w_ && height == draws_h_; }
    void SaveShot(const std::string& path) override { done_.push_back("shot " + path); }
    void PrintStatus(int64_t) override { done_.push_back("print"); }

    bool prerolling_ = true;
    int64_t position_ = 0;
    bool shown_ = false;
    bool quit_ = false;
    int draws_w_ = 0;
    int draws_h_ = 0;
    // The actions in the order they were asked for; waits leave no entry.
    std::vector<std::string> done_;
};

TEST(WindowScript, RunsEachStepWhenItsConditionHolds) {
    FakeWindow window;
    ScriptRunner runner(ParseWindowScript(
        "wait-position 1; key right; settle; print; size 64x48; shot a.bmp; sleep 0.5; key q; "
        "print"));
    int64_t now = 0;
    // Each Run() carries out steps until one has to wait, and the next call goes on from that
    // step. The time stays at 0 until the sleep, so up to there the window's state alone lets the
    // steps pass.
    runner.Run(window, now);
    EXPECT_TRUE(window.done_.empty()) << "ran past a wait while the clock prerolls";
    window.prerolling_ = false;
    window.position_ = 999 * kMs;
    runner.Run(window, now);
    EXPECT_TRUE(window.done_.empty()) << "ran past wait-position 1 at 0.999 s";
    window.position_ = 1 * kSecond;
    runner.Run(window, now);
    EXPECT_EQ(window.done_, (std::vector<std::string>{"key right"})) << "settle before a picture";
    window.shown_ = true;
    // The shown picture ends `settle`. `print` and the size request follow, and the runner then
    // waits until the window draws at 64x48.
    runner.Run(window, now);
    runner.Run(window, now);  // the size is asked for once
    EXPECT_EQ(window.done_, (std::vector<std::string>{"key right", "print", "size 64x48"}));
    window.draws_w_ = 64;
    window.draws_h_ = 48;
    runner.Run(window, now);
    EXPECT_EQ(window.done_.back(), "shot a.bmp") << "sleep 0.5 is over at once";
    // The sleep counts from the call that reached it, at time 0: at 499 ms it still holds, at 500
    // ms it is over and q is pressed.
    runner.Run(window, now + 499 * kMs);
    EXPECT_EQ(window.done_.back(), "shot a.bmp");
    // Steps still waiting count as not done.
    EXPECT_THROW(runner.CheckAllDone(), PlayError);
    runner.Run(window, now + 500 * kMs);
    // q quits: the print after it is not run, and counts as left over.
    EXPECT_EQ(window.done_.back(), "key q");
    try {
        runner.CheckAllDone();
        ADD_FAILURE() << "no steps left over";
    } catch (const PlayError& error) {
        EXPECT_EQ(error.code(), kExitUnexpected);
        // The message names the first step left over.
        EXPECT_STREQ(error.what(), "--window-script: the source ended before 'print'");
    }
}

TEST(WindowScript, FailsAStepNotDoneWithinThirtySeconds) {
    FakeWindow window;
    window.prerolling_ = false;
    window.position_ = 2500 * kMs;
    ScriptRunner runner(ParseWindowScript("wait-position 3"));
    // The time limit of a step counts from the first call that finds it waiting, here 0.
    runner.Run(window, 0);
    // Exactly at the limit the step may still wait; one tick later it fails.
    runner.Run(window, ScriptRunner::kStepLimit);
    try {
        runner.Run(window, ScriptRunner::kStepLimit + 1);
        ADD_FAILURE() << "no failure after 30 s";
    } catch (const PlayError& error) {
        EXPECT_EQ(error.code(), kExitUnexpected);
        // The message gives the step as written and the position reached, 2500 ms as 2.500000 s,
        // which shows how far playback was from the 3 s it waited for.
        EXPECT_STREQ(error.what(),
                     "--window-script: 'wait-position 3' not done within 30 s; the picture is at "
                     "2.500000 s");
    }
}

}  // namespace
