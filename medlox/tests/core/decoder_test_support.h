// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Shared by the tests of the decoder object: the few media files they open,
// decoders that clean up after themselves, and the log lines as one string
// each.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "core/medlox.h"
#include "log/log_writer.h"
#include "medlox/decoder.h"
#include "temp_dir.h"
#include "test_media.h"

namespace decoder_test {

// ---- Media -----------------------------------------------------------------

// Two subtitle cues, written for ffmpeg to read.
inline std::string WriteSubtitleFile(const test_support::TempDir& dir) {
    std::string path = dir / "cues.srt";
    test_support::WriteFile(path,
                            "1\n00:00:00,000 --> 00:00:00,200\nOne\n\n"
                            "2\n00:00:00,250 --> 00:00:00,450\nTwo\n\n");
    return path;
}

// Matroska, no video: audio 0 (PCM, 8000 Hz, mono, titled "Eng"), audio 1
// (PCM, 11025 Hz, mono, neither title nor language), subtitles 2 and 3
// (time base 1/1000), and an attachment as stream 4.
inline const std::string& TwoAudioMedia() {
    static const std::string& path = []() -> const std::string& {
        test_support::TempDir dir;
        std::string cues = WriteSubtitleFile(dir);
        return core_test::MakeMedia("dec_two_audio.mkv",
                                    {"-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=8000:duration=0.5",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=660:sample_rate=11025:duration=0.5",
                                     "-i",
                                     cues,
                                     "-i",
                                     cues,
                                     "-map",
                                     "0:a",
                                     "-map",
                                     "1:a",
                                     "-map",
                                     "2:s",
                                     "-map",
                                     "3:s",
                                     "-c:a",
                                     "pcm_s16le",
                                     "-c:s",
                                     "srt",
                                     "-metadata:s:a:0",
                                     "title=Eng",
                                     "-attach",
                                     cues,
                                     "-metadata:s:t",
                                     "mimetype=text/plain"});
    }();
    return path;
}

// MP4: audio 0 (AAC, 8000 Hz, stereo, language "fre"), video 1 (mpeg4,
// 64x48, 25 frames in one second: a seek index of 25 entries),
// audio 2 (AAC, 11025 Hz, mono, language "und" as the muxer writes it).
inline const std::string& AudioVideoAudioMedia() {
    return core_test::MakeMedia("dec_audio_video_audio.mp4",
                                {"-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=440:sample_rate=8000:duration=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=64x48:rate=25:duration=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=660:sample_rate=11025:duration=1",
                                 "-map",
                                 "0:a",
                                 "-map",
                                 "1:v",
                                 "-map",
                                 "2:a",
                                 "-ac:0",
                                 "2",
                                 "-c:a",
                                 "aac",
                                 "-b:a",
                                 "16k",
                                 "-c:v",
                                 "mpeg4",
                                 "-metadata:s:a:0",
                                 "language=fre"});
}

// Matroska with one PCM audio stream of 8000 Hz and `channels` channels
// (5: 5.0, 6: 5.1, others without positions).
inline const std::string& ChannelsMedia(int channels) {
    std::string layout = std::to_string(channels) + "C";
    for (int c = 0; c < channels; ++c) layout += "|c" + std::to_string(c) + "=c0";
    if (channels == 5) layout = "5.0|FL=c0|FR=c0|FC=c0|BL=c0|BR=c0";
    if (channels == 6) layout = "5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0";
    return core_test::MakeMedia("dec_" + std::to_string(channels) + "ch.mkv",
                                {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.25", "-af",
                                 "pan=" + layout, "-c:a", "pcm_s16le"});
}

// ASF (demuxer name "asf"): video 0 (WMV2, 64x48), audio 1 (WMA v2, mono).
inline const std::string& AsfMedia() {
    return core_test::MakeMedia(
        "dec_wmv.asf",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-f", "lavfi", "-i",
         "sine=sample_rate=8000:duration=0.5", "-c:v", "wmv2", "-c:a", "wmav2", "-b:a", "32k"});
}

// FLV with one video stream (Sorenson H.263, 64x48).
inline const std::string& FlvMedia() {
    return core_test::MakeMedia(
        "dec_video.flv",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-c:v", "flv1"});
}

// MPEG-TS (video and audio, never a seek index).
inline const std::string& MpegTsMedia() {
    return access_test::MediaFile(access_test::Media::MpegTs);
}

// ---- Decoders --------------------------------------------------------------

using DecoderPtr = std::unique_ptr<IStrovaDecoder>;

inline DecoderPtr NewDecoder() {
    IStrovaDecoder* decoder = nullptr;
    EXPECT_EQ(CreateDecoder(&decoder), MEDLOX_OK);
    return DecoderPtr(decoder);
}

// The decoder's state, for what the interface does not report.
inline CMedlox& Inside(const DecoderPtr& decoder) { return *static_cast<CMedlox*>(decoder.get()); }

// A decoder after OpenUrl and GetStreamCount, with both results.
struct Prepared {
    DecoderPtr decoder;
    int32_t nOpenResult = 0;
    int32_t nCountResult = 0;
    int32_t nCount = -1;
};

inline Prepared Prepare(const std::string& path, bool bLive = false) {
    Prepared prepared;
    prepared.decoder = NewDecoder();
    prepared.nOpenResult = prepared.decoder->OpenUrl(path.c_str(), bLive);
    if (prepared.nOpenResult == MEDLOX_OK) {
        prepared.nCountResult = prepared.decoder->GetStreamCount(&prepared.nCount);
    }
    return prepared;
}

// A decoder ready for use: both calls succeeded.
inline DecoderPtr Ready(const std::string& path, bool bLive = false) {
    Prepared prepared = Prepare(path, bLive);
    EXPECT_EQ(prepared.nOpenResult, MEDLOX_OK) << path;
    EXPECT_EQ(prepared.nCountResult, MEDLOX_OK) << path;
    return std::move(prepared.decoder);
}

// FFmpeg is made ready once, before anything is logged or opened.
class DecoderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitFFMPEG(); }
};

// ---- Log -------------------------------------------------------------------

// Each logged message as its level name followed by its text:
// "TRACE  Cpu Core Number = 2\r\n".
inline std::vector<std::string> Logged(const access_test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const access_test::LogEntry& entry : log.Entries()) {
        lines.push_back(entry.level + entry.text);
    }
    return lines;
}

// The log file as written so far. Entries() splits at every line feed, so a
// message with a blank line at its end shows whole only here.
inline std::string RawLog() { return test_support::ReadFile(g_LogWriter.Path()); }

inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline std::string Trace(const std::string& text) { return "TRACE  " + text; }
inline std::string Error(const std::string& text) { return "ERROR  " + text; }

}  // namespace decoder_test
