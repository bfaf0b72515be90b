// SPDX-License-Identifier: LGPL-2.1-or-later
// The host's controls: StreamIoctl commands, audio track choice and names,
// picture adjustment, subtitles and the small queries.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoder_test_support.h"

namespace {

using namespace decoder_test;
using access_test::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

// Host controls are called through the decoder's public interface, and their effect is then read
// from the inner objects reached with Inside. A decoder comes either from NewDecoder, with nothing
// opened, or from Ready, with a source opened and probed; the video converter exists only after
// the probe. A LogCapture is set up shortly before the call in question, so that the exact list of
// lines can be checked, including that there are none. Many tests walk a table of cases, and where
// the rows share one decoder each row starts from the state the row before it left.
class StreamControls : public DecoderTest {};

// ---- Output picture commands ----------------------------------------------

struct OutputSettings {
    int32_t width;
    int32_t height;
    VideoOutputType type;
    bool dirty;
    // The dirty flag counts as part of the settings, so a command that leaves size and type alone
    // but asks for a new layout still compares as a change.
    bool operator==(const OutputSettings& other) const {
        return width == other.width && height == other.height && type == other.type &&
               dirty == other.dirty;
    }
};

// This returns a copy, so a snapshot taken before a command does not follow the converter's later
// changes.
OutputSettings SettingsOf(const CVDConvert& convert) {
    return {convert.nOutputWidth, convert.nOutputHeight, convert.nOutputType, convert.bLayoutDirty};
}

// The command and type numbers are written out instead of the named constants, so renumbering a
// constant cannot silently change what hosts have to send.
TEST_F(StreamControls, OutputCommandsSetTheConverter) {
    DecoderPtr decoder = Ready(AudioVideoAudioMedia());  // video 64x48
    CVDConvert* convert = Inside(decoder).Video().Converter();
    ASSERT_NE(convert, nullptr);
    struct Case {
        int32_t command, arg1, arg2;
        // The member pointer lets one loop check width and height. The type field is not an
        // int32_t and cannot be pointed to this way, so null stands for it.
        int32_t CVDConvert::*field;  // null: the output type
        int64_t value;
        std::string line;
    };
    // The rows run in order on one converter: the first sets the width to 40, and the second has
    // to bring it back to the stream's 64 although argument 1 says 40. Type 9 is stored and logged
    // like the others, with no error.
    const Case cases[] = {
        // Width and height come from argument 2; 0 means the stream's.
        {5, 0, 40, &CVDConvert::nOutputWidth, 40, "Video Output Width : 40\n"},
        {5, 40, 0, &CVDConvert::nOutputWidth, 64, "Video Output Width : 64\n"},
        {6, 0, 32, &CVDConvert::nOutputHeight, 32, "Video Output Height: 32\n"},
        {6, 32, 0, &CVDConvert::nOutputHeight, 48, "Video Output Height: 48\n"},
        // The type comes from argument 1.
        {8, 3, 0, nullptr, 3, "Video Output Type  : YUY2  \n"},
        {8, 8, 5, nullptr, 8, "Video Output Type  : RGB555\n"},
        {8, 9, 0, nullptr, 9, "Video Output Type  : NOTUSE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "StreamIoctl(" << c.command << ", " << c.arg1 << ", " << c.arg2 << ")");
        // Cleared for each row, so that a flag left over from the row before cannot pass for this
        // command's own.
        convert->bLayoutDirty = false;
        LogCapture log;
        EXPECT_EQ(decoder->StreamIoctl(c.command, c.arg1, c.arg2), 0);
        int64_t value = c.field != nullptr ? convert->*c.field : convert->nOutputType;
        EXPECT_EQ(value, c.value);
        EXPECT_TRUE(convert->bLayoutDirty);
        // ElementsAre wants exactly this one line, so an extra message fails the test as well as a
        // missing one.
        EXPECT_THAT(Logged(log), ElementsAre(Trace(c.line)));
    }
}

TEST_F(StreamControls, UnknownCommandsDoNothing) {
    DecoderPtr decoder = Ready(AudioVideoAudioMedia());
    CVDConvert* convert = Inside(decoder).Video().Converter();
    ASSERT_NE(convert, nullptr);
    convert->bLayoutDirty = false;
    const OutputSettings before = SettingsOf(*convert);
    const bool resample_before = Inside(decoder).Audio().StereoMix();
    // These numbers have to stay unassigned: giving one of them to a new command means taking it
    // out of this list. The arguments 3 and 40 are values the output commands accept, so a number
    // wrongly taken for the width command would turn the 64 into 40.
    for (int32_t command : {0, 2, 3, 7, 10, -1, 1000}) {
        SCOPED_TRACE(command);
        LogCapture log;
        EXPECT_EQ(decoder->StreamIoctl(command, 3, 40), 0);
        EXPECT_TRUE(SettingsOf(*convert) == before);
        EXPECT_EQ(Inside(decoder).Audio().StereoMix(), resample_before);
        EXPECT_THAT(Logged(log), IsEmpty());
    }
}

TEST_F(StreamControls, OutputCommandsWithoutVideoDoNothing) {
    // The stages differ in why there is no converter: nothing is opened, the source is opened but
    // not probed, or the probe has run and found no video.
    enum class Stage { NotOpened, OpenedOnly, AudioOnly };
    struct Case {
        const char* name;
        Stage stage;
    };
    const Case cases[] = {
        {"before OpenUrl", Stage::NotOpened},
        {"before GetStreamCount", Stage::OpenedOnly},
        {"source without video", Stage::AudioOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = NewDecoder();
        if (c.stage != Stage::NotOpened) {
            const std::string& path =
                c.stage == Stage::AudioOnly ? TwoAudioMedia() : AudioVideoAudioMedia();
            ASSERT_EQ(decoder->OpenUrl(path.c_str(), false), MEDLOX_OK);
        }
        // Only the audio-only source is probed here. Probing the other one would create its
        // converter and take away the state under test.
        if (c.stage == Stage::AudioOnly) {
            int32_t count = 0;
            ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
        }
        LogCapture log;
        // The commands still return 0, so a host cannot tell from the result that they had no
        // effect.
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_WIDTH, 0, 40), 0);
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_HEIGHT, 0, 32), 0);
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, VIDEO_OUTPUT_RGB24, 0), 0);
        EXPECT_THAT(Logged(log), IsEmpty());
        EXPECT_EQ(Inside(decoder).Video().Converter(), nullptr);
        if (c.stage == Stage::OpenedOnly) {
            // The converter made by the probe starts from its defaults.
            int32_t count = 0;
            // The probe runs after the commands, so this shows that 40, 32 and RGB24 were not kept
            // for later: the converter starts at the stream's 64x48. The type is compared with a
            // fresh CVDConvert, which keeps the default's value out of the test.
            ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
            const CVDConvert* convert = Inside(decoder).Video().Converter();
            ASSERT_NE(convert, nullptr);
            EXPECT_EQ(convert->nOutputWidth, 64);
            EXPECT_EQ(convert->nOutputHeight, 48);
            EXPECT_EQ(convert->nOutputType, CVDConvert().nOutputType);
        }
    }
}

// ---- Stereo downmix ---------------------------------------------------------

TEST_F(StreamControls, ResampleStereoOnlyForMoreThanTwoChannels) {
    struct Case {
        const char* name;
        std::string path;  // empty: nothing opened
        std::vector<int32_t> args;
        bool resample;
        std::vector<std::string> log;  // of the last command
    };
    // Builds the expected line from the argument as it was passed, not reduced to 0 or 1, and from
    // the source's channel count. The text is compared exactly, spelling included, so it has to
    // change together with the decoder's message.
    auto logged = [](int arg, int channels) {
        return Trace("STREAM_CMD_RESAMPLE_STEREO_AUDIO: bNeedResample[" + std::to_string(arg) +
                     "],Source Audio Channles[" + std::to_string(channels) + "]\n");
    };
    // With two channels the command is logged but the downmix stays off. With no audio stream or
    // no source it is not even logged. Any non-zero argument switches it on, and 0 switches it off
    // again.
    const Case cases[] = {
        {"stereo", AudioVideoAudioMedia(), {1}, false, {logged(1, 2)}},
        {"6 channels", ChannelsMedia(6), {1}, true, {logged(1, 6)}},
        {"6 channels, any non-zero", ChannelsMedia(6), {7}, true, {logged(7, 6)}},
        {"6 channels, set then cleared", ChannelsMedia(6), {1, 0}, false, {logged(0, 6)}},
        {"no audio", FlvMedia(), {1}, false, {}},
        {"nothing opened", "", {1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = c.path.empty() ? NewDecoder() : Ready(c.path);
        for (size_t i = 0; i < c.args.size(); ++i) {
            LogCapture log;
            EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, c.args[i], 0), 0);
            // Only the last command's lines are compared; the earlier ones just prepare the state.
            // An empty expected list means that nothing may be logged.
            if (i + 1 == c.args.size()) {
                EXPECT_THAT(Logged(log), testing::ElementsAreArray(c.log));
            }
        }
        EXPECT_EQ(Inside(decoder).Audio().StereoMix(), c.resample);
    }
}

// ---- Sync phase commands ----------------------------------------------------

TEST_F(StreamControls, ResyncStartsOneSyncPhaseAndStopEndsIt) {
    DecoderPtr decoder = Ready(AudioVideoAudioMedia());
    CDTSProcess* dts = Inside(decoder).Timestamps();
    ASSERT_NE(dts, nullptr);
    // The steps below build on each other, so the test must begin with no sync phase running.
    ASSERT_EQ(dts->Syncing(), 0);
    const std::string resync_line = Trace("StreamIoctl: STREAM_CMD_RESYNC.\n");
    const std::string stop_line = Trace("STREAM_CMD_STOP: Set Sync Pos To UnSynced.\n");

    // Resync takes the smaller of the two times off both: 5000000 - 3000000 = 2000000 for video
    // and 0 for audio, so the distance between them stays. The sync timestamp and the video flag
    // get values other than their reset ones, to make the reset visible.
    dts->SetLastVideoTime(5000000);
    dts->SetLastAudioTime(3000000);
    dts->SetSyncTimestamp(100);
    dts->SetVideoSynced(1);
    {
        SCOPED_TRACE("first resync: output times move down to start at 0");
        LogCapture log;
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_RESYNC, 0, 0), 0);
        EXPECT_EQ(dts->Syncing(), 1);
        EXPECT_EQ(dts->VideoSynced(), 0);
        EXPECT_EQ(dts->LastVideoTime(), 2000000);
        EXPECT_EQ(dts->LastAudioTime(), 0);
        EXPECT_EQ(dts->SyncTimestamp(), CDTSProcess::kUnset);
        EXPECT_THAT(Logged(log), ElementsAre(resync_line));
    }
    // New values that a resync starting a phase would change; they must come through the second
    // command untouched.
    dts->SetLastVideoTime(9000000);
    dts->SetSyncTimestamp(50);
    dts->SetVideoSynced(1);
    {
        SCOPED_TRACE("second resync while the phase runs: no effect");
        LogCapture log;
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_RESYNC, 0, 0), 0);
        EXPECT_EQ(dts->Syncing(), 1);
        EXPECT_EQ(dts->VideoSynced(), 1);
        EXPECT_EQ(dts->LastVideoTime(), 9000000);
        EXPECT_EQ(dts->SyncTimestamp(), 50);
        // The line is logged even when the command has no effect, so the log does not show whether
        // a phase was started.
        EXPECT_THAT(Logged(log), ElementsAre(resync_line));
    }
    {
        SCOPED_TRACE("stop");
        LogCapture log;
        // The video flag was still 1 from the step before, so its 0 below is the work of this
        // command.
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_STOP, 0, 0), 0);
        EXPECT_EQ(dts->Syncing(), 0);
        EXPECT_EQ(dts->VideoSynced(), 0);
        EXPECT_EQ(dts->AudioSynced(), 0);
        EXPECT_THAT(Logged(log), ElementsAre(stop_line));
    }
    {
        SCOPED_TRACE("resync after stop starts a new phase");
        // The test last set the sync timestamp to 50, so finding it unset afterwards shows that a
        // new phase has begun and the command was not passed over as the second one was.
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_RESYNC, 0, 0), 0);
        EXPECT_EQ(dts->Syncing(), 1);
        EXPECT_EQ(dts->SyncTimestamp(), CDTSProcess::kUnset);
    }
    {
        SCOPED_TRACE("without a source both commands only log");
        // A decoder without a source has to take both commands without failing: each returns 0 and
        // logs its line.
        DecoderPtr fresh = NewDecoder();
        LogCapture log;
        EXPECT_EQ(fresh->StreamIoctl(STREAM_CMD_RESYNC, 0, 0), 0);
        EXPECT_EQ(fresh->StreamIoctl(STREAM_CMD_STOP, 0, 0), 0);
        EXPECT_THAT(Logged(log), ElementsAre(resync_line, stop_line));
    }
}

// ---- Queries ----------------------------------------------------------------

TEST_F(StreamControls, GetBitRate) {
    // The 7 marks the variable, so the checks can tell a failing call that leaves the output alone
    // from one that writes 0.
    int32_t bit_rate = 7;
    {
        SCOPED_TRACE("nothing open");
        DecoderPtr decoder = NewDecoder();
        EXPECT_EQ(decoder->GetBitRate(&bit_rate), -1);
        EXPECT_EQ(bit_rate, 7);
        EXPECT_EQ(decoder->GetBitRate(nullptr), -1);
    }
    {
        SCOPED_TRACE("open source");
        DecoderPtr decoder = Ready(AudioVideoAudioMedia());
        // A null pointer is refused with an open source too, so the -1 above does not come from
        // the missing source alone.
        EXPECT_EQ(decoder->GetBitRate(nullptr), -1);
        EXPECT_EQ(decoder->GetBitRate(&bit_rate), MEDLOX_OK);
        // Without this check the comparison below would also hold if both sides were 0.
        EXPECT_GT(bit_rate, 0);
        EXPECT_EQ(bit_rate, Inside(decoder).Source().Context()->bit_rate);
    }
}

// These three queries return 0 for a null pointer with and without a source, unlike GetBitRate,
// which returns -1.
TEST_F(StreamControls, CountQueriesAcceptANullPointer) {
    struct Case {
        const char* name;
        std::function<int32_t(IStrovaDecoder&)> call;
    };
    const Case cases[] = {
        {"GetAudioCount", [](IStrovaDecoder& d) { return d.GetAudioCount(nullptr); }},
        {"GetSubtitleCount", [](IStrovaDecoder& d) { return d.GetSubtitleCount(nullptr); }},
        {"GetSyncOffset", [](IStrovaDecoder& d) { return d.GetSyncOffset(nullptr); }},
    };
    DecoderPtr fresh = NewDecoder();
    DecoderPtr ready = Ready(TwoAudioMedia());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(*fresh), 0);
        EXPECT_EQ(c.call(*ready), 0);
    }
}

TEST_F(StreamControls, QueriesBeforeTheProbe) {
    DecoderPtr decoder = NewDecoder();
    // Starting from 7 shows that the query really writes 0 and does not just leave the variable as
    // it was.
    int32_t count = 7;
    EXPECT_EQ(decoder->GetAudioCount(&count), 0);
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(decoder->GetSubtitleCount(&count), 0);
    EXPECT_EQ(count, 0);
    // Without timestamp processing there is no offset to write.
    int64_t offset = 77;
    EXPECT_EQ(decoder->GetSyncOffset(&offset), 0);
    // The call reports success without writing, so a caller has to set its variable beforehand.
    EXPECT_EQ(offset, 77);

    DecoderPtr ready = Ready(TwoAudioMedia());
    // offset still holds 77 here, so the 0 below has been written by this call.
    EXPECT_EQ(ready->GetSyncOffset(&offset), 0);
    EXPECT_EQ(offset, 0);  // no seek performed yet
}

// ---- Audio tracks -----------------------------------------------------------

TEST_F(StreamControls, SetAudioIndexSwitchesTheCurrentAudioStream) {
    DecoderPtr decoder = Ready(AudioVideoAudioMedia());  // audio 0 at 8000 Hz, audio 2 at 11025 Hz
    CMedlox& inside = Inside(decoder);
    ASSERT_NE(inside.Timestamps(), nullptr);
    struct Case {
        // The index counts audio streams only, while current_stream is the number in the source.
        // With video as stream 1, audio index 1 means stream 2.
        int32_t index;
        int current_stream;
        double factor;
        std::vector<std::string> log;
    };
    // The factor is the length of one audio sample in units of 100 ns: 1e7 / 8000 = 1250, and 1e7
    // / 11025 is about 907.03. It has to change with the stream, or times would be worked out at
    // the wrong rate.
    const double first_factor = 1e7 / 8000;
    const double second_factor = 1e7 / 11025;
    // The rows share one decoder. The first three are refused and must leave stream 0 in place,
    // the fourth switches to stream 2, and the last one switches back.
    const Case cases[] = {
        {5, 0, first_factor, {Trace("CMedlox::SetAudioIndex: nIndex = 5\n")}},
        {-1, 0, first_factor, {Trace("CMedlox::SetAudioIndex: nIndex = -1\n")}},
        {2,
         0,
         first_factor,
         {Trace("CMedlox::SetAudioIndex: nIndex = 2\n")}},  // the audio list has 2 entries
        {1,
         2,
         second_factor,
         {Trace("CMedlox::SetAudioIndex: nIndex = 1\n"),
          Trace("CMedlox::SetAudioIndex: Set Audio Stream To: 2\n")}},
        {0,
         0,
         first_factor,
         {Trace("CMedlox::SetAudioIndex: nIndex = 0\n"),
          Trace("CMedlox::SetAudioIndex: Set Audio Stream To: 0\n")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        LogCapture log;
        // The result is 1 for refused indexes too, so only the current stream and the second log
        // line tell whether a switch took place.
        EXPECT_EQ(decoder->SetAudioIndex(c.index), 1);
        EXPECT_EQ(inside.Audio().Index(), c.current_stream);
        EXPECT_DOUBLE_EQ(inside.Audio().Factor(), c.factor);
        EXPECT_THAT(Logged(log), testing::ElementsAreArray(c.log));
    }
}

TEST_F(StreamControls, GetAudioName) {
    DecoderPtr two_audio = Ready(TwoAudioMedia());      // "Eng" (title), then no title or language
    DecoderPtr tagged = Ready(AudioVideoAudioMedia());  // language "fre", then "und"
    DecoderPtr fresh = NewDecoder();
    struct Case {
        const char* name;
        // Plain pointers into the three decoders above, which own the objects and live until the
        // test ends.
        IStrovaDecoder* decoder;
        int32_t index;
        int32_t size;
        bool null_buffer;
        int32_t result;
        const char* written;  // null: the buffer is left as it was
    };
    // The size includes the terminator: "Eng" needs 4 bytes and is refused with 3, and even an
    // empty name needs 1. A name that does not fit is refused as a whole, not cut short.
    const Case cases[] = {
        {"title, exact size", two_audio.get(), 0, 4, false, MEDLOX_OK, "Eng"},
        {"title, no room for the NUL", two_audio.get(), 0, 3, false, MEDLOX_E_NAME_BUFFER_TOO_SMALL,
         nullptr},
        {"no title or language", two_audio.get(), 1, 1, false, MEDLOX_OK, ""},
        {"empty name, size 0", two_audio.get(), 1, 0, false, MEDLOX_E_NAME_BUFFER_TOO_SMALL,
         nullptr},
        {"language", tagged.get(), 0, 16, false, MEDLOX_OK, "fre"},
        {"language \"und\"", tagged.get(), 1, 16, false, MEDLOX_OK, "und"},
        {"past the audio list", two_audio.get(), 2, 16, false, MEDLOX_E_AUDIO_NUMBER, nullptr},
        {"negative", two_audio.get(), -1, 16, false, MEDLOX_E_AUDIO_NUMBER, nullptr},
        {"nothing opened", fresh.get(), 0, 16, false, MEDLOX_E_AUDIO_NUMBER, nullptr},
        {"null buffer", two_audio.get(), 0, 16, true, MEDLOX_E_INVALID_ARGUMENT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16];
        // The filler makes each byte that GetAudioName writes stand out from those it leaves
        // alone.
        std::memset(buffer, '#', sizeof(buffer));
        LogCapture log;
        EXPECT_EQ(c.decoder->GetAudioName(c.index, c.null_buffer ? nullptr : buffer, c.size),
                  c.result);
        if (c.written != nullptr) {
            EXPECT_STREQ(buffer, c.written);
            // Nothing past the terminator.
            EXPECT_EQ(buffer[std::strlen(c.written) + 1], '#');
            EXPECT_THAT(
                Logged(log),
                ElementsAre(Trace(std::string("CMedlox::GetAudioName: Audio Stream Name: ") +
                                  c.written + "\n")));
        } else {
            // The whole array is compared, so a refused call may not write even a terminator or
            // part of the name.
            EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '#'));
            EXPECT_THAT(Logged(log), IsEmpty());
        }
    }
}

// ---- Picture adjustment -----------------------------------------------------

TEST_F(StreamControls, SetPictureAdjustRecordsValuesAndKeepsTheAdjustmentInRange) {
    struct Setting {
        int32_t type, value;
    };
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        int active;
        // Kept apart from applied because the two can differ: after saturation 30 and then 101,
        // the recorded value is 101 while the adjustment object still holds 30.
        std::vector<int32_t> recorded;  // brightness, contrast, saturation, hue
        std::vector<int32_t> applied;   // what the adjustment object holds
    };
    // The limits themselves are allowed, so -100 is applied, while 101 and 150 are only recorded.
    // Type 3 is none of the four and changes neither list nor the flag.
    const Case cases[] = {
        {"brightness", {{ADJUST_BRIGHTNESS, 20}}, 1, {20, 0, 0, 0}, {20, 0, 0, 0}},
        {"back to neutral",
         {{ADJUST_BRIGHTNESS, 20}, {ADJUST_BRIGHTNESS, 0}},
         0,
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"hue at the lower limit", {{ADJUST_HUE, -100}}, 1, {0, 0, 0, -100}, {0, 0, 0, -100}},
        // Recorded without a range check, so the flag is set while the
        // adjustment object keeps its previous settings.
        {"contrast out of range", {{ADJUST_CONTRAST, 150}}, 1, {0, 150, 0, 0}, {0, 0, 0, 0}},
        {"saturation, then out of range",
         {{ADJUST_SATURATION, 30}, {ADJUST_SATURATION, 101}},
         1,
         {0, 0, 101, 0},
         {0, 0, 30, 0}},
        {"unknown type", {{3, 50}}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"two types, one cleared",
         {{ADJUST_BRIGHTNESS, 10}, {ADJUST_HUE, 5}, {ADJUST_BRIGHTNESS, 0}},
         1,
         {0, 0, 0, 5},
         {0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = NewDecoder();  // no source needed
        for (const Setting& setting : c.settings) {
            decoder->SetPictureAdjust(setting.type, setting.value);
        }
        const VideoPath& video = Inside(decoder).Video();
        // The flag follows all four recorded values, not just the last one set: clearing
        // brightness while hue is 5 leaves it on, and it goes off once all are 0.
        EXPECT_EQ(video.AdjustActive(), c.active != 0);
        EXPECT_THAT((std::vector<int32_t>(video.AdjustValues(), video.AdjustValues() + 4)),
                    testing::ElementsAreArray(c.recorded));
        const CPictureAdjust* adjust = video.Adjust();
        ASSERT_NE(adjust, nullptr);
        // The outer parentheses are needed, because the preprocessor would otherwise split the
        // macro's argument at the commas inside the braces.
        EXPECT_THAT((std::vector<int32_t>{adjust->nBrightness, adjust->nContrast,
                                          adjust->nSaturation, adjust->nHue}),
                    testing::ElementsAreArray(c.applied));
    }
}

// ---- Subtitles ----------------------------------------------------------------

TEST_F(StreamControls, EnableSubtitleKeepsTheWholeWindowHandle) {
    // The value needs 37 bits. Passed through a 32-bit type anywhere on the way it would come out
    // as 3456789A, and both the stored handle and the logged one would differ.
    const StrovaWindow window = static_cast<StrovaWindow>(0x123456789AULL);
    DecoderPtr decoder = NewDecoder();  // allowed before OpenUrl
    LogCapture log;
    EXPECT_EQ(decoder->EnableSubtitle(1, window), 0);
    EXPECT_EQ(Inside(decoder).Subtitles().Enabled(), 1);
    EXPECT_EQ(Inside(decoder).Subtitles().Window(), window);

    std::vector<std::string> lines = Logged(log);
    ASSERT_EQ(lines.size(), 1u);
    // Only the text up to the digits is compared exactly; the digits are checked separately below,
    // without regard to upper or lower case.
    const std::string prefix = Trace("CMedlox::EnableSubtitle: bEnable = 1,hNotifyWnd = 0x");
    EXPECT_EQ(lines[0].compare(0, prefix.size(), prefix), 0) << lines[0];
    std::string upper = lines[0];
    // The parameter is an unsigned char because std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    // The 0X in front and the line end behind make this match the complete number, so lost high
    // digits or added leading zeros fail.
    EXPECT_NE(upper.find("0X123456789A\n"), std::string::npos) << lines[0];

    // Switching off also replaces the stored window with the one passed, here 0, so the old handle
    // is not kept.
    EXPECT_EQ(decoder->EnableSubtitle(0, 0), 0);
    EXPECT_EQ(Inside(decoder).Subtitles().Enabled(), 0);
    EXPECT_EQ(Inside(decoder).Subtitles().Window(), StrovaWindow{0});
}

}  // namespace
