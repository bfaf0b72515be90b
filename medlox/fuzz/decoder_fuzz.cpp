// SPDX-License-Identifier: LGPL-2.1-or-later
// The whole decoder on one input, as a host drives it: the bytes become a
// strv stream of the stand-in stream library, which the decoder opens,
// probes and reads to the end (at most kMaxSamples samples), with a seek
// half-way and the time/offset queries.
//
// Input: an 8-byte header of host settings, then the stream's bytes.
//   0  output type (value % 10: 1..8 are formats, 0 and 9 none)
//   1  flags: 1 live URL, 2 live argument, 4 stereo downmix, 8 subtitles,
//      16 picture adjustment, 32 short reads, 64 stream cannot seek,
//      128 seek before the first frame
//   2  output width (0: the stream's)    3  output height (0: the stream's)
//   4  adjustment kind (1, 2, 4, 8 by value % 4)
//   5  adjustment value (signed)         6  audio index (signed)
//   7  seek position, tenths of a second

#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz_bytes.h"
#include "medlox/decoder.h"
#include "medlox/host_string.h"
#include "medlox/host_window.h"
#include "medlox/stream_details.h"
#include "pipora_control.h"

namespace {

bool Terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

// Every component and track: the texts end within their fields and the
// picture's shape is one a window can take.
void CheckDetails(IStrovaDecoder* decoder, int32_t count, int32_t audio_count) {
    for (int32_t i = 0; i < count + audio_count; ++i) {
        const int32_t number = i < count ? i : MEDLOX_DETAILS_AUDIO_TRACK(i - count);
        StreamDetails details;
        memset(&details, 0x7F, sizeof details);
        details.cbSize = sizeof details;
        if (GetStreamDetails(decoder, number, &details) != MEDLOX_OK) continue;
        FUZZ_CHECK(details.nType == 0 || details.nType == 1);
        FUZZ_CHECK(Terminated(details.szCodec, sizeof details.szCodec));
        FUZZ_CHECK(Terminated(details.szLanguage, sizeof details.szLanguage));
        FUZZ_CHECK(Terminated(details.szChannelLayout, sizeof details.szChannelLayout));
        FUZZ_CHECK(details.nRotation >= 0 && details.nRotation < 360);
        if (details.nType == 0) {
            FUZZ_CHECK(details.nSarNum > 0 && details.nSarDen > 0);
            FUZZ_CHECK(details.nDisplayWidth > 0 && details.nDisplayHeight > 0);
            FUZZ_CHECK(details.nColourMatrix == MEDLOX_MATRIX_BT601 ||
                       details.nColourMatrix == MEDLOX_MATRIX_BT709);
        }
    }
}

constexpr int kIoid = 7;
constexpr int kMaxSamples = 200;

enum Flags : uint8_t {
    kLiveUrl = 1,
    kLiveArgument = 2,
    kStereo = 4,
    kSubtitles = 8,
    kAdjust = 16,
    kShortReads = 32,
    kStreamed = 64,
    kEarlySeek = 128,
};

// Subtitle messages belong to the window: take them and free their payloads.
void DrainWindow(StrovaWindow window) {
    StrovaMessage message;
    while (StrovaWindowPeekMessage(window, &message) == 1) {
        FUZZ_CHECK(message.message == WM_DECODER_SUBTITLE);
        auto payload = reinterpret_cast<StrovaString>(message.wParam);
        // Header, then the packet (text subtitles whole, others from their
        // third byte) and a terminator: the size field must match what the
        // string holds.
        const uint32_t length = StrovaStringByteLen(payload);
        FUZZ_CHECK(length >= 16);
        int32_t packet_size = 0;
        memcpy(&packet_size, reinterpret_cast<const uint8_t*>(payload) + 12, sizeof packet_size);
        FUZZ_CHECK(packet_size > 0 && static_cast<uint32_t>(packet_size) + 6 <= length - 16);
        StrovaStringFree(payload);
    }
}

void CheckSample(const MediaSample* sample, int32_t status, int32_t components) {
    FUZZ_CHECK(sample->nResult == status);
    if (status != MEDLOX_OK) {
        FUZZ_CHECK(sample->pData == nullptr && sample->dwLength == 0);
        return;
    }
    FUZZ_CHECK(sample->wStreamNum < components);
    FUZZ_CHECK((sample->dwFlags & SAMPLE_FLAGS_BASE) == SAMPLE_FLAGS_BASE);
    FUZZ_CHECK((sample->pData == nullptr) == (sample->dwLength == 0));
    if (sample->dwLength > 0) {
        // Every byte handed out must be readable (the sanitizer checks).
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < sample->dwLength; i += 4096)
            sum = static_cast<uint8_t>(sum + sample->pData[i]);
        sum = static_cast<uint8_t>(sum + sample->pData[sample->dwLength - 1]);
        (void)sum;
    }
}

void Decode(IStrovaDecoder* decoder, const uint8_t* header, StrovaWindow window) {
    int32_t count = 0;
    if (decoder->GetStreamCount(&count) != MEDLOX_OK) return;
    FUZZ_CHECK(count == 1 || count == 2);
    for (int32_t i = 0; i < count; ++i) {
        StreamInfo info = {};
        if (decoder->GetStreamInfo(i, &info) == MEDLOX_OK)
            FUZZ_CHECK(info.nType == 0 || info.nType == 1);
    }
    StreamInfo unused = {};
    FUZZ_CHECK(decoder->GetStreamInfo(count, &unused) == MEDLOX_E_STREAM_OUT_OF_RANGE);

    int64_t duration = 0;
    int64_t start = 0;
    int32_t bit_rate = 0;
    int32_t audio_count = 0;
    int32_t subtitle_count = 0;
    decoder->GetDuration(&duration);
    decoder->GetStartPos(&start);
    decoder->GetBitRate(&bit_rate);
    decoder->CanRandomSeek();
    decoder->IsLive();
    decoder->GetAudioCount(&audio_count);
    decoder->GetSubtitleCount(&subtitle_count);
    for (int32_t i = -1; i <= audio_count; ++i) {
        char name[8];
        memset(name, 'x', sizeof name);
        if (decoder->GetAudioName(i, name, sizeof name) == MEDLOX_OK)
            FUZZ_CHECK(memchr(name, 0, sizeof name));
    }
    CheckDetails(decoder, count, audio_count);

    const uint8_t flags = header[1];
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, header[0] % 10, 0);
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_WIDTH, 0, header[2]);
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_HEIGHT, 0, header[3]);
    decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, (flags & kStereo) ? 1 : 0, 0);
    decoder->StreamIoctl(STREAM_CMD_RESYNC, 0, 0);
    decoder->StreamReserved(0, 0);
    if (flags & kAdjust) {
        static const int32_t kKinds[] = {ADJUST_BRIGHTNESS, ADJUST_CONTRAST, ADJUST_SATURATION,
                                         ADJUST_HUE};
        decoder->SetPictureAdjust(kKinds[header[4] % 4], static_cast<int8_t>(header[5]));
    }
    decoder->SetAudioIndex(static_cast<int8_t>(header[6]));
    if (flags & kSubtitles) decoder->EnableSubtitle(1, window);

    const int64_t seek_position = int64_t{header[7]} * 1000000;  // tenths of a second in 100 ns
    if (flags & kEarlySeek) decoder->StreamSeek(0, seek_position);
    for (int i = 0; i < kMaxSamples; ++i) {
        if (i == kMaxSamples / 2) {
            decoder->StreamSeek(0, seek_position);
            decoder->StreamIoctl(STREAM_CMD_STOP, 0, 0);
        }
        MediaSample* sample = nullptr;
        const int32_t status = decoder->GetNextFrame(&sample);
        if (sample != nullptr) {
            CheckSample(sample, status, count);
            decoder->ReleaseFrame(sample);
        }
        DrainWindow(window);
        if (status != MEDLOX_OK) break;
    }
    int64_t sync_offset = 0;
    decoder->GetSyncOffset(&sync_offset);

    int64_t offset = 0;
    int64_t time = 0;
    if (decoder->ConvertTimeToOffset(duration / 2, &offset) == MEDLOX_OK) FUZZ_CHECK(offset >= 0);
    decoder->ConvertTimeToOffset(seek_position, &offset);
    decoder->ConvertOffsetToTime(offset, &time);
    decoder->ConvertOffsetToTime(int64_t{header[7]} * 100, &time);
    if (flags & kSubtitles) decoder->EnableSubtitle(0, 0);
    DrainWindow(window);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    InitFFMPEG();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const StrovaWindow window = StrovaWindowCreate();
    uint8_t header[8] = {};
    FuzzBytes bytes(data, size);
    for (uint8_t& value : header) value = bytes.Byte();
    const uint8_t flags = header[1];

    pipora_stub::Reset();
    pipora_stub::StreamSpec spec;
    spec.data = bytes.Rest();
    spec.streamed = (flags & kStreamed) != 0;
    // Short reads of 1 to 64 bytes, picked by the output height byte.
    if (flags & kShortReads) spec.max_read = 1 + header[3] % 64;
    pipora_stub::AddStream(kIoid, spec);
    const std::string url = (flags & kLiveUrl)
                                ? "strv://fuzz?live=1&IOID=" + std::to_string(kIoid)
                                : "strv://fuzz.bin?file=1&IOID=" + std::to_string(kIoid);

    IStrovaDecoder* decoder = nullptr;
    FUZZ_CHECK(CreateDecoder(&decoder) == MEDLOX_OK);
    if (decoder->OpenUrl(url.c_str(), (flags & kLiveArgument) != 0) == MEDLOX_OK) {
        Decode(decoder, header, window);
    }
    delete decoder;
    DrainWindow(window);
    // The decoder hands back every stream it took, also after a failed open.
    FUZZ_CHECK(pipora_stub::GetCounts().outstanding == 0);
    return 0;
}
