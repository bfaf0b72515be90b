// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/medlox.h"
#include "medlox/decoder.h"
#include "medlox/host_string.h"
#include "medlox/host_window.h"

// What the sample delivery tests share: the media they decode (made from
// bytes the tests know), a host-like way to drive a decoder, and FFmpeg's own
// view of the same files to compare with.
namespace delivery_test {

// ---- Known content ----------------------------------------------------------

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr size_t kLumaSize = kWidth * kHeight;
constexpr size_t kChromaSize = kLumaSize / 4;

// Picture k of the known sequence: tightly packed Y, U, V planes.
std::vector<uint8_t> KnownI420(int k);
// Pictures 0 .. count-1 of the known sequence, one after another, as I420.
std::vector<uint8_t> KnownPictures(int count);
// The same picture as a YV12 output buffer of its own size: Y, V, U.
std::vector<uint8_t> KnownYV12(int k);
// A tightly packed picture reordered from I420 (Y, U, V) to YV12 (Y, V, U).
std::vector<uint8_t> I420ToYV12Layout(const std::vector<uint8_t>& i420);
// What the converter makes of a tightly packed 64x48 I420 picture in the
// given output type at the picture's own size.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& i420, VideoOutputType type);

// The stereo PCM of the first audio track of the known files (8,000 Hz).
std::vector<uint8_t> KnownStereoPcm(int frames);
// The PCM of the second audio track of delivery_tracks.mkv: every frame (7, -7).
std::vector<uint8_t> OtherStereoPcm(int frames);
// Interleaved 16-bit frames repeated in turn until `frames` frames exist.
std::vector<uint8_t> RepeatFrames(const std::vector<std::vector<int16_t>>& pattern, int frames);

// ---- Media, made once per build folder ----------------------------------------

// Writes an input file for ffmpeg once, in the media folder, and returns its
// path. Written under a name of its own and renamed, so that test programs
// running at the same time never read half a file; the content is the same
// whoever writes it.
std::string InputFile(const std::string& name, const std::vector<uint8_t>& bytes);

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

struct SubtitleEntry {
    uint32_t start_ms;
    uint32_t end_ms;
    std::string text;
};
extern const std::vector<SubtitleEntry> kSubtitlesA;
extern const std::vector<SubtitleEntry> kSubtitlesB;

// pcm_s16le at 8,000 Hz, audio only, in packets of up to 20,000 frames.
const std::string& QuadWav();  // quad (FL FR BL BR), kQuadPattern repeated
const std::string& SixNut();   // 6 channels without positions (so 5.1), kSixPattern repeated
constexpr int kQuadFrames = 1000;
constexpr int kSixFrames = 24000;  // one packet of 240,000 bytes and one of 48,000
extern const std::vector<std::vector<int16_t>> kQuadPattern;
extern const std::vector<std::vector<int16_t>> kSixPattern;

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

// ---- Driving a decoder like a host ----------------------------------------------

struct DecoderDelete {
    void operator()(IStrovaDecoder* decoder) const { delete decoder; }
};
using DecoderPtr = std::unique_ptr<IStrovaDecoder, DecoderDelete>;

// InitFFMPEG (once), CreateDecoder, OpenUrl, GetStreamCount and, when
// `describe` is set, GetStreamInfo for every component. Null (with a test
// failure) when a step fails.
DecoderPtr OpenSource(const std::string& path, bool describe = true);
CMedlox* Internals(const DecoderPtr& decoder);

// One GetNextFrame call: its status and a copy of the record it returned.
struct Record {
    int32_t status = 0;
    bool has_record = false;
    int32_t nResult = 0;
    uint16_t wStreamNum = 0;
    uint16_t wReserved = 0;
    uint32_t dwFlags = 0;
    uint32_t dwReserved = 0;
    int64_t stime = 0;
    int64_t duration = 0;
    uint32_t dwLength = 0;
    bool has_data = false;
    std::vector<uint8_t> data;
};

// GetNextFrame and ReleaseFrame once.
Record Next(IStrovaDecoder* decoder);
// Calls Next until a call fails; the failing call is the last record.
std::vector<Record> ReadToEnd(IStrovaDecoder* decoder, size_t limit = 5000);
// The records with data of one stream number.
std::vector<Record> OfStream(const std::vector<Record>& records, uint16_t stream);
std::vector<uint8_t> Concatenate(const std::vector<Record>& records);
// Whether one of the logged texts (LogCapture::Texts) is exactly `text`.
bool Logged(const std::vector<std::string>& texts, const std::string& text);

// ---- Subtitle messages ------------------------------------------------------------

// A host window; what is still queued is taken (and its payloads freed)
// before the window goes.
class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    StrovaWindow handle() const { return handle_; }
    void Destroy();
    // Every queued message; payload bytes are copied and the strings freed.
    struct Message {
        uint32_t message;
        intptr_t lParam;
        std::vector<uint8_t> payload;
    };
    std::vector<Message> TakeAll();

private:
    StrovaWindow handle_;
    bool destroyed_ = false;
};

// ---- FFmpeg's own view --------------------------------------------------------------

struct ReferencePicture {
    std::vector<uint8_t> yv12;  // converted to 8-bit 4:2:0 by swscale when needed
    bool key = false;
};
// Every picture of the first video stream, decoded with one thread and
// drained at the end.
std::vector<ReferencePicture> DecodeWithFFmpeg(const std::string& path);

struct IndexEntry {
    int64_t timestamp;
    int64_t pos;
    bool key;
};
// The seek index of a stream after probing.
std::vector<IndexEntry> ReadIndex(const std::string& path, int stream_index);

}  // namespace delivery_test
