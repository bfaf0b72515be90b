// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Every media file the decoder tests open, and the known bytes some of them
// are made from. Each file is made with the ffmpeg tool on first use and
// kept in the test build folder under its name; test programs running at
// the same time share the files safely.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {
class TempDir;
}

namespace core_test {

// ---- Making a file ----------------------------------------------------------------

// A small media file made with the ffmpeg tool on first use and kept in the
// test build folder under `name` (its extension picks the container).
// `args` are ffmpeg's arguments between "-y" and the output path, inputs
// included. Throws std::runtime_error when ffmpeg fails.
const std::string& MakeMedia(const std::string& name, const std::vector<std::string>& args);

// The ffmpeg tool's raw pictures of `path` (ffmpeg -i path `options` -f
// rawvideo), kept under `name`.
std::vector<uint8_t> ToolDecoding(const std::string& name, const std::string& path,
                                  const std::vector<std::string>& options);

// ---- Known content ----------------------------------------------------------------

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr size_t kLumaSize = kWidth * kHeight;
constexpr size_t kChromaSize = kLumaSize / 4;

// Picture k of the known sequence: tightly packed Y, U, V planes.
std::vector<uint8_t> KnownI420(int k);
// The same picture as a YV12 output buffer of its own size: Y, V, U.
std::vector<uint8_t> KnownYV12(int k);

// The stereo PCM of the first audio track of the known files (8,000 Hz).
std::vector<uint8_t> KnownStereoPcm(int frames);
// The PCM of the second audio track of delivery_tracks.mkv: every frame (7, -7).
std::vector<uint8_t> OtherStereoPcm(int frames);
// Interleaved 16-bit frames repeated in turn until `frames` frames exist.
std::vector<uint8_t> RepeatFrames(const std::vector<std::vector<int16_t>>& pattern, int frames);
// A distinct level on every channel, the same in every frame.
std::vector<int16_t> DistinctLevels(int channels);

struct SubtitleEntry {
    uint32_t start_ms;
    uint32_t end_ms;
    std::string text;
};
extern const std::vector<SubtitleEntry> kSubtitlesA;
extern const std::vector<SubtitleEntry> kSubtitlesB;

extern const std::vector<std::vector<int16_t>> kQuadPattern;
extern const std::vector<std::vector<int16_t>> kSixPattern;

// ---- Files of known bytes -----------------------------------------------------------

// 12 rawvideo pictures (the known sequence, 10 per second) and the known
// stereo PCM in packets of 800 frames, interleaved one to one: stream 0
// video, stream 1 audio, 1.2 seconds.
const std::string& AvAvi();
constexpr int kAvPictures = 12;
constexpr int kAvAudioFrames = 9600;

// Matroska with stream 0 video (the known sequence, 10 per second), stream 1
// subtitles (kSubtitlesA), stream 2 the known stereo PCM, stream 3 the other
// stereo PCM, stream 4 subtitles (kSubtitlesB); one second.
const std::string& TracksMkv();
constexpr int kTracksPictures = 10;
constexpr int kTracksAudioFrames = 8000;

// pcm_s16le at 8,000 Hz, audio only, in packets of up to 20,000 frames.
const std::string& QuadWav();  // quad (FL FR BL BR), kQuadPattern repeated
const std::string& SixNut();   // 6 channels without positions (so 5.1), kSixPattern repeated
constexpr int kQuadFrames = 1000;
constexpr int kSixFrames = 24000;  // one packet of 240,000 bytes and one of 48,000

// Sources whose pictures are not 8-bit 4:2:0, three pictures each.
const std::string& Yuv422Nut();  // rawvideo yuv422p: known luma, chroma constant down each column
// Picture k of Yuv422Nut in 4:2:0 as YV12. Its chroma does not change down a
// column, so every proper vertical filter keeps it exactly.
std::vector<uint8_t> Yuv422AsYV12(int k);
const std::string& Yuv420P10Nut();  // rawvideo yuv420p10le: the known sequence times 4
const std::string& MjpegAvi();      // mjpeg, yuvj420p

// h264 with two B-frames between references, a key frame every 10 pictures,
// 25 pictures at 25 per second, no audio.
const std::string& BFramesMp4();
// A raw h264 stream: FFmpeg knows no duration for it.
const std::string& RawH264();
// An MPEG-TS video stream (no seek index) padded with zeros to exactly
// 1,000,000 bytes.
const std::string& PaddedTs();
constexpr int64_t kPaddedTsSize = 1000000;

// Matroska: the known pictures (12, every one a key frame) starting 0.1 s
// after the known stereo PCM, which starts at 0.
const std::string& LateVideoMkv();

// ---- Stream layouts for opening ----------------------------------------------------

// Two subtitle cues, written for ffmpeg to read.
std::string WriteSubtitleFile(const test_support::TempDir& dir);

// Matroska, no video: audio 0 (PCM, 8000 Hz, mono, titled "Eng"), audio 1
// (PCM, 11025 Hz, mono, neither title nor language), subtitles 2 and 3
// (time base 1/1000), and an attachment as stream 4.
const std::string& TwoAudioMedia();

// MP4: audio 0 (AAC, 8000 Hz, stereo, language "fre"), video 1 (mpeg4,
// 64x48, 25 frames in one second: a seek index of 25 entries),
// audio 2 (AAC, 11025 Hz, mono, language "und" as the muxer writes it).
const std::string& AudioVideoAudioMedia();

// Matroska with one PCM audio stream of 8000 Hz and `channels` channels
// (5: 5.0, 6: 5.1, others without positions).
const std::string& ChannelsMedia(int channels);

// ASF (demuxer name "asf"): video 0 (WMV2, 64x48), audio 1 (WMA v2, mono).
const std::string& AsfMedia();

// FLV with one video stream (Sorenson H.263, 64x48).
const std::string& FlvMedia();

// MPEG-TS (video and audio, never a seek index).
const std::string& MpegTsMedia();

// Matroska holding one SubRip cue and nothing else.
const std::string& SubtitlesOnlyMkv();

// ---- Clocks, key frames and indexes for seeking ----------------------------------------

// 100 h264 pictures, 64x48 at 10 per second, every one a key frame decoded
// at its presentation time, on a clock that starts an hour in.
// MPEG-TS; FFmpeg starts its clock at the first picture, 3601.4 s.
const std::string& LateClockTs();
// MPEG-PS, which has a seek index after probing; its clock starts at 3600 s.
const std::string& LateClockMpg();

// h264 with one key frame, its first picture: 50 pictures at 25 per second.
const std::string& OneKeyFrame(const std::string& extension);

// WebM with 13 key frames in 2 s of 64x48 pictures, and mono sound.
const std::string& WebM(const std::string& video, const std::string& audio);

// The same streams, copied into NUT, which the decoder reads without seeking.
const std::string& AsNut(const std::string& source, const std::string& name);

// ---- Sound --------------------------------------------------------------------------

constexpr int kLayoutRate = 8000;
constexpr int kLayoutFrames = 4000;  // half a second

// Audio only: DistinctLevels PCM in a WAV whose header names the layout.
const std::string& LayoutWav(const std::string& layout, int channels);
// Video and audio: MOV keeps the layout of its PCM.
const std::string& LayoutMovWithVideo(const std::string& layout, int channels);
// A stereo film with a 7.1 second track.
const std::string& StereoThenSevenOneMov();
// A first track of ten channels, then a stereo one.
const std::string& TenChannelsThenStereoMkv();
// A 5.1 track, then a stereo one.
const std::string& SixThenStereoMkv();
// One transport stream of AC-3 parts of one second each, one part per
// (channels, sample rate).
const std::string& ChangingTs(const std::string& name,
                              const std::vector<std::pair<int, int>>& parts);

// ---- Pictures -------------------------------------------------------------------------

// Three testsrc pictures of an odd size in yuv420p.
const std::string& OddSizeMedia(int width, int height, const std::string& codec,
                                const std::string& extension);
// Three testsrc pictures in yuv420p10le, encoded with `codec` (ffmpeg's
// arguments), kept as `stem`.`extension`.
const std::string& TenBitMedia(const std::string& stem, int width, int height,
                               const std::vector<std::string>& codec, const std::string& extension);
// Softened testsrc2 pictures for colour checks, encoded with `encode`.
const std::string& ColourMedia(const std::string& file, int width, int height, int pictures,
                               const std::string& filters, const std::vector<std::string>& encode);
// testsrc2 pictures of `size` in `format` as rawvideo NUT, and the same
// pictures brought to plain yuv420p.
const std::string& PitchSource(const std::string& size, const std::string& format);
const std::string& PitchPlain(const std::string& size, const std::string& format);

// ---- Variable frame rates ----------------------------------------------------------------

// 10 pictures: six 40 ms apart, then four a second apart (0.2, 1.2, ... 4.2 s).
// h264 with B-frames, so that the decoder holds the last pictures until the end.
const std::string& SlideShow(const std::string& extension);
// 0.4 s at 25 per second, 0.4 s at 50 and 0.4 s at 25 again, one stream.
const std::string& RateChanges(const std::string& extension);

// ---- Covers ----------------------------------------------------------------------------

constexpr int kCoverSize = 30;

// A film of 10 pictures (64x48) with sound and a 30x30 cover, the cover's
// udta box moved in front of the tracks as downloaded files often have it.
const std::string& FilmMp4CoverFirst();
// Matroska keeps a cover as an attachment, which FFmpeg lists after the tracks.
const std::string& FilmMkvWithCover();
// Songs of 8 s with a cover.
const std::string& Song(const std::string& extension, const std::string& codec);
// An ID3v2.3 tag whose APIC frame says JPEG and holds no JPEG, in front of
// an MP3 without a tag of its own.
const std::string& SongWithDamagedCover();

// ---- Text subtitles ------------------------------------------------------------------------

// The first cue's text.
extern const std::string kHello;
// One second of sound and the two cues in the given container and codec.
const std::string& SubtitledMedia(const std::string& name, const std::string& codec);

// ---- Whole decoder runs --------------------------------------------------------------------

// MP4: MPEG-4 video 64x48 at 25 per second and AAC audio, two seconds.
const std::string& AvMp4();
// Video 64x48 with a key frame every fifth picture (a seek lands on one
// after it, never past the end) and audio, two seconds each.
const std::string& ConcurrencyMedia(const std::string& name, const std::string& video_codec,
                                    const std::string& audio_codec, int sample_rate,
                                    const std::vector<std::string>& extra = {});
// 2 s with a key frame every 12 pictures, and mono AAC, video encoded with
// `encoder` (ffmpeg's arguments); the container follows from the extension.
const std::string& ThreadsMedia(const std::string& name, const std::vector<std::string>& encoder);

// ---- What a host asks ----------------------------------------------------------------------

// The files of the host questions by name ("seek.ts", "anamorphic.mpg",
// "tracks_second_default.mkv" ...): see the table in test_media.cpp.
const std::string& QuestionsMedia(const std::string& name);
// An mp4 whose track header carries the given matrix (a, b, u, c, d, v,
// x, y, w: 16.16 except u, v, w, which are 2.30). Empty when the header is
// not found.
std::string Mp4WithMatrix(const char* name, const uint32_t (&matrix)[9]);
// A portrait phone clip: the matrix phones write for a picture to be
// turned 90 degrees clockwise.
const std::string& RotatedMp4();

}  // namespace core_test
