// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/subtitle_poster.h"

#include <cstring>
#include <new>

#include "core/time_units.h"
#include "medlox/host_string.h"
#include "medlox/host_window.h"

namespace {

// Bytes of a subtitle payload ahead of the packet's text.
constexpr int kSubtitleHeader = 16;
// The payload has this many more 16-bit units than the packet has bytes:
// the length hosts' subtitle readers have always been given; it holds the
// header and the text with room to spare.
constexpr int kSubtitleExtraUnits = 20;
constexpr int kMovTextLengthBytes = 2;

void PutInt32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes ahead of a subtitle packet's text that its payload leaves out. MP4
// timed text starts with its 16-bit length, and bitmap subtitles go out as
// they always have; other text formats carry text from the first byte.
int SkippedBytes(AVCodecID id) {
    if (id == AV_CODEC_ID_MOV_TEXT) return kMovTextLengthBytes;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    const bool is_text = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
    return is_text ? 0 : kMovTextLengthBytes;
}

}  // namespace

bool SubtitlePoster::AddStream(int stream_index, AVRational time_base) {
    if (factor_ < 0) factor_ = TicksTo100ns(time_base.num, time_base.den);
    try {
        streams_.push_back(stream_index);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void SubtitlePoster::Enable(int32_t enable, StrovaWindow window) {
    enabled_ = enable;
    window_ = window;
}

bool SubtitlePoster::Take(const AVPacket* packet, const AVStream* stream) {
    const int subtitle = stream != nullptr ? Find(stream->index) : -1;
    if (subtitle < 0) return false;
    if (enabled_) {
        const int skipped = SkippedBytes(stream->codecpar->codec_id);
        if (packet->size > skipped) Post(packet, subtitle, skipped);
    }
    return true;
}

int SubtitlePoster::Find(int stream_index) const {
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i] == stream_index) return static_cast<int>(i);
    }
    return -1;
}

void SubtitlePoster::Post(const AVPacket* packet, int subtitle_number, int skipped) {
    const int size = packet->size;
    StrovaString payload =
        StrovaStringAllocLen(nullptr, static_cast<uint32_t>(size) + kSubtitleExtraUnits);
    if (payload == nullptr) {
        return;
    }
    // A packet without a decode time uses its presentation time; one with
    // neither starts at 0.
    const int64_t ticks = packet->dts != AV_NOPTS_VALUE   ? packet->dts
                          : packet->pts != AV_NOPTS_VALUE ? packet->pts
                                                          : 0;
    // Any time a container declares must convert without overflowing.
    const double start_ms = static_cast<double>(ticks) * factor_ / 10000;
    const uint32_t start = static_cast<uint32_t>(SaturatedTime(start_ms));
    const double end_ms =
        static_cast<double>(start) + static_cast<double>(packet->duration) * factor_ / 10000;
    const uint32_t end = static_cast<uint32_t>(SaturatedTime(end_ms));

    auto* bytes = reinterpret_cast<uint8_t*>(payload);  // zeroed by the allocation
    PutInt32(bytes, static_cast<uint32_t>(subtitle_number));
    PutInt32(bytes + 4, start);
    PutInt32(bytes + 8, end);
    PutInt32(bytes + 12, static_cast<uint32_t>(size));
    memcpy(bytes + kSubtitleHeader, packet->data + skipped, static_cast<size_t>(size - skipped));
    if (!StrovaWindowPost(window_, WM_DECODER_SUBTITLE, reinterpret_cast<uintptr_t>(payload), 0)) {
        // Nobody received it, so nobody else will free it.
        StrovaStringFree(payload);
    }
}
