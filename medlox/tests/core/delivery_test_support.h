// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/medlox.h"
#include "decoder_test_support.h"
#include "medlox/decoder.h"
#include "medlox/host_string.h"
#include "medlox/host_window.h"
#include "reference.h"
#include "test_media.h"

// What the tests that read samples share: a host-like way to drive a
// decoder, and FFmpeg's own view of the media (test_media.h) to compare with.
namespace delivery_test {

using namespace core_test;

// What the converter makes of a tightly packed 64x48 I420 picture in the
// given output type at the picture's own size.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& i420, VideoOutputType type);

// ---- Driving a decoder like a host ----------------------------------------------

using decoder_test::DecoderPtr;
using decoder_test::Inside;

// InitFFMPEG (once), CreateDecoder, OpenUrl, GetStreamCount and, when
// `describe` is set, GetStreamInfo for every component. Null (with a test
// failure) when a step fails.
DecoderPtr OpenSource(const std::string& path, bool describe = true);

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
// Whether an entry of `level` ("ERROR  ", "TRACE  ") is exactly `text`, or
// starts with `prefix`.
bool LoggedAt(const std::vector<access_test::LogEntry>& entries, const std::string& level,
              const std::string& text);
bool LoggedWithPrefix(const std::vector<access_test::LogEntry>& entries, const std::string& level,
                      const std::string& prefix);
// The end-of-stream record: AVERROR_EOF, with a record and no data.
void ExpectEndRecord(const Record& record);

// A decoder that has opened nothing yet (FFmpeg made ready first).
DecoderPtr Created();
// The answers of GetStartPos, GetDuration and GetSyncOffset (each call
// expected to succeed).
int64_t StartOf(IStrovaDecoder* decoder);
int64_t DurationOf(IStrovaDecoder* decoder);
int64_t SyncOffsetOf(IStrovaDecoder* decoder);
// The stream number of the video component, as GetStreamInfo describes it.
uint16_t VideoNumberOf(IStrovaDecoder* decoder);
// The bytes of every sample of one stream number.
std::vector<uint8_t> AudioOf(const std::vector<Record>& records, uint16_t stream);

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

// Tightly packed 4:2:0 pictures (Y, U, V, chroma planes of ceil(W/2) x
// ceil(H/2)) one after another, as the reference pictures of the
// conversion formulas.
std::vector<ref::Picture> I420Pictures(int width, int height, const std::vector<uint8_t>& i420);

}  // namespace delivery_test
