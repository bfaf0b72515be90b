// SPDX-License-Identifier: LGPL-2.1-or-later
#include "delivery_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "access/guarded_heap.h"
#include "convert/vd_convert.h"
#include "core/ffmpeg_objects.h"

namespace delivery_test {

namespace {

// FFmpeg's own view closes its contexts plainly, not through the decoder's
// guarded closes (FormatContextPtr, CodecContextPtr).
struct FormatClose {
    // FFmpeg wants the address of the pointer so that it can null it; that is the by-value
    // parameter here, so only this local copy is cleared.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

// Opens the media and reads its stream information, so that callers can use the streams and their
// codec parameters at once. Failures throw, since without a reference there is nothing to compare
// with.
FormatPtr OpenProbed(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) {
        throw std::runtime_error("FFmpeg cannot open " + path);
    }
    // Takes ownership before probing, so that the throw below still closes the context. A failed
    // avformat_open_input leaves nothing to close.
    FormatPtr format(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        throw std::runtime_error("FFmpeg cannot probe " + path);
    }
    return format;
}

// Packs an 8-bit 4:2:0 frame without row padding. FFmpeg keeps U in plane 1 and V in plane 2, so
// copying plane 2 first gives the Y, V, U order of YV12. Chroma sizes round down, which suits even
// dimensions: 64x48 gives 3072 + 768 + 768 = 4608 bytes.
std::vector<uint8_t> PlanesAsYV12(const AVFrame* frame) {
    std::vector<uint8_t> out;
    const int width = frame->width;
    const int height = frame->height;
    auto copy_plane = [&](int plane, int w, int h) {
        for (int row = 0; row < h; ++row) {
            // Rows are linesize bytes apart, which may be more than the width because of padding,
            // so each row is located and copied by itself.
            const uint8_t* line =
                frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane];
            out.insert(out.end(), line, line + w);
        }
    };
    copy_plane(0, width, height);
    copy_plane(2, width / 2, height / 2);
    copy_plane(1, width / 2, height / 2);
    return out;
}

}  // namespace

// Runs the converter alone on one picture. The input must hold a whole kWidth x kHeight picture,
// as the plane pointers below are taken from it without a size check.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& i420, VideoOutputType type) {
    CVDConvert convert;
    convert.Init(kWidth, kHeight);
    convert.SetOutputType(type);
    // Y, U and V follow each other without gaps, so for 64x48 the planes start at 0, 3072 and
    // 3840, with strides of 64, 32 and 32.
    I420Picture picture = {
        {i420.data(), i420.data() + kLumaSize, i420.data() + kLumaSize + kChromaSize},
        {kWidth, kWidth / 2, kWidth / 2},
        kWidth,
        kHeight};
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    if (convert.DoConvert(picture, &buffer, &size) != 0) {
        throw std::runtime_error("the converter refused a 64x48 picture");
    }
    // Copy first, then free: the converter's buffer is the caller's to release, and the vector
    // outlives it.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    TRY_free(buffer, "delivery_test::Convert", __LINE__, nullptr);
    return bytes;
}

// ---- Driving a decoder ----------------------------------------------------------

DecoderPtr OpenSource(const std::string& path, bool describe) {
    // The static runs InitFFMPEG on the first call only and keeps its result, so a failed start is
    // reported again by every later OpenSource.
    static const int32_t init_result = InitFFMPEG();
    EXPECT_EQ(init_result, 0);
    DecoderPtr decoder = decoder_test::NewDecoder();
    // NewDecoder has already recorded a failed CreateDecoder, so the null is passed on without a
    // second failure.
    if (!decoder) return nullptr;
    int32_t result = decoder->OpenUrl(path.c_str(), false);
    if (result != 0) {
        ADD_FAILURE() << "OpenUrl(" << path << ") = " << result;
        return nullptr;
    }
    int32_t count = 0;
    result = decoder->GetStreamCount(&count);
    if (result != 0) {
        ADD_FAILURE() << "GetStreamCount(" << path << ") = " << result;
        return nullptr;
    }
    // With describe false the condition fails at once and no component is described. The
    // descriptions themselves are dropped; only the result of each call matters here.
    for (int32_t n = 0; describe && n < count; ++n) {
        StreamInfo info = {};
        result = decoder->GetStreamInfo(n, &info);
        if (result != 0) {
            ADD_FAILURE() << "GetStreamInfo(" << n << ") of " << path << " = " << result;
            return nullptr;
        }
    }
    return decoder;
}

// The status and the sample are looked at separately, because a failing call can still hand out a
// record: the end of the stream comes as AVERROR_EOF together with one.
Record Next(IStrovaDecoder* decoder) {
    Record record;
    MediaSample* sample = nullptr;
    record.status = decoder->GetNextFrame(&sample);
    if (sample != nullptr) {
        record.has_record = true;
        record.nResult = sample->nResult;
        record.wStreamNum = sample->wStreamNum;
        record.wReserved = sample->wReserved;
        record.dwFlags = sample->dwFlags;
        record.dwReserved = sample->dwReserved;
        record.stime = sample->stime;
        record.duration = sample->duration;
        record.dwLength = sample->dwLength;
        // Tells a null pData from a sample of length zero; both leave the data vector empty.
        record.has_data = sample->pData != nullptr;
        if (sample->pData != nullptr)
            record.data.assign(sample->pData, sample->pData + sample->dwLength);
        // Everything needed has been copied by now, as the sample belongs to the decoder again
        // after this call.
        decoder->ReleaseFrame(sample);
    }
    return record;
}

// The limit keeps a decoder that never ends from hanging the test. With a limit of 3, three good
// samples are a failure even if the fourth call would have reported the end.
std::vector<Record> ReadToEnd(IStrovaDecoder* decoder, size_t limit) {
    std::vector<Record> records;
    while (records.size() < limit) {
        records.push_back(Next(decoder));
        if (records.back().status != 0) return records;
    }
    ADD_FAILURE() << "no end after " << limit << " samples";
    return records;
}

std::vector<Record> OfStream(const std::vector<Record>& records, uint16_t stream) {
    std::vector<Record> selected;
    for (const Record& record : records) {
        // The status check matters for stream 0: the end record also carries stream number 0 and
        // would otherwise be counted as one of its samples.
        if (record.status == 0 && record.wStreamNum == stream) selected.push_back(record);
    }
    return selected;
}

std::vector<uint8_t> Concatenate(const std::vector<Record>& records) {
    std::vector<uint8_t> bytes;
    for (const Record& record : records)
        bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    return bytes;
}

bool Logged(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool LoggedAt(const std::vector<access_test::LogEntry>& entries, const std::string& level,
              const std::string& text) {
    for (const access_test::LogEntry& entry : entries) {
        if (entry.level == level && entry.text == text) return true;
    }
    return false;
}

bool LoggedWithPrefix(const std::vector<access_test::LogEntry>& entries, const std::string& level,
                      const std::string& prefix) {
    for (const access_test::LogEntry& entry : entries) {
        // compare() clamps the range to the text's length, so a text shorter than the prefix
        // simply does not match.
        if (entry.level == level && entry.text.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void ExpectEndRecord(const Record& record) {
    EXPECT_EQ(record.status, AVERROR_EOF);
    // Stops here without a record, because the untouched defaults would pass most of the checks
    // below. ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(record.has_record);
    EXPECT_EQ(record.nResult, AVERROR_EOF);
    EXPECT_EQ(record.dwLength, 0u);
    EXPECT_FALSE(record.has_data);
    EXPECT_EQ(record.wStreamNum, 0);
    EXPECT_EQ(record.dwFlags, 0u);
}

DecoderPtr Created() {
    // Unlike OpenSource this calls InitFFMPEG every time, so repeated calls have to return 0 as
    // well.
    EXPECT_EQ(InitFFMPEG(), 0);
    return decoder_test::NewDecoder();
}

int64_t StartOf(IStrovaDecoder* decoder) {
    // Starts at -1 rather than 0, so that an output the call never wrote is not mistaken for a
    // start at zero.
    int64_t start = -1;
    EXPECT_EQ(decoder->GetStartPos(&start), 0);
    return start;
}

int64_t DurationOf(IStrovaDecoder* decoder) {
    int64_t duration = -1;
    EXPECT_EQ(decoder->GetDuration(&duration), 0);
    return duration;
}

int64_t SyncOffsetOf(IStrovaDecoder* decoder) {
    int64_t offset = -1;
    EXPECT_EQ(decoder->GetSyncOffset(&offset), 0);
    return offset;
}

// Looks at component 0 only: type 0 there means the video is number 0, anything else is answered
// with 1. Use it for sources whose video is one of the first two components.
uint16_t VideoNumberOf(IStrovaDecoder* decoder) {
    StreamInfo info = {};
    EXPECT_EQ(decoder->GetStreamInfo(0, &info), 0);
    return info.nType == 0 ? 0 : 1;
}

std::vector<uint8_t> AudioOf(const std::vector<Record>& records, uint16_t stream) {
    return Concatenate(OfStream(records, stream));
}

// ---- Subtitle messages --------------------------------------------------------------

Window::Window() : handle_(StrovaWindowCreate()) {
    // A throwing constructor means the destructor never runs, so there is no handle of 0 to
    // destroy.
    if (handle_ == 0) throw std::runtime_error("no window");
}

Window::~Window() {
    // A test may already have called Destroy to see what happens without the window; the flag
    // keeps the handle from being destroyed twice.
    if (!destroyed_) Destroy();
}

void Window::Destroy() {
    // The queue has to be emptied while the window exists and before the flag is set, since
    // TakeAll returns nothing once destroyed_ is true and the payload strings would stay
    // allocated.
    TakeAll();
    StrovaWindowDestroy(handle_);
    destroyed_ = true;
}

std::vector<Window::Message> Window::TakeAll() {
    std::vector<Message> messages;
    StrovaMessage message = {};
    while (!destroyed_ && StrovaWindowPeekMessage(handle_, &message) == 1) {
        // The message carries its string as a pointer in wParam, and the receiver has to free it.
        // The length comes from the string itself, not from a terminator, so zero bytes in a
        // payload are kept.
        auto string = reinterpret_cast<StrovaString>(message.wParam);
        const auto* bytes = reinterpret_cast<const uint8_t*>(string);
        messages.push_back({message.message, message.lParam,
                            std::vector<uint8_t>(bytes, bytes + StrovaStringByteLen(string))});
        StrovaStringFree(string);
    }
    return messages;
}

// ---- FFmpeg's own view --------------------------------------------------------------

std::vector<ReferencePicture> DecodeWithFFmpeg(const std::string& path) {
    FormatPtr format = OpenProbed(path);
    const AVCodec* codec = nullptr;
    // The two -1 arguments leave the choice of stream to FFmpeg, which also supplies the matching
    // decoder. A negative index means there is none.
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) throw std::runtime_error("no video in " + path);
    std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), format->streams[index]->codecpar);
    // Has to be set before avcodec_open2, which sets up threading from it.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) != 0)
        throw std::runtime_error("no decoder for " + path);

    std::vector<ReferencePicture> pictures;
    FramePtr frame(av_frame_alloc());
    FramePtr converted(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    SwsPtr scaler;
    auto receive_all = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            const AVFrame* planar = frame.get();
            auto format_of_frame = static_cast<AVPixelFormat>(frame->format);
            // YUVJ420P has the same plane layout as YUV420P and differs only in its value range,
            // so both are copied as they are; any other format goes through swscale.
            if (format_of_frame != AV_PIX_FMT_YUV420P && format_of_frame != AV_PIX_FMT_YUVJ420P) {
                // sws_getCachedContext either reuses the old scaler or frees it and returns a new
                // one. The pointer is therefore released first, or the unique_ptr would free it a
                // second time.
                scaler.reset(sws_getCachedContext(
                    scaler.release(), frame->width, frame->height, format_of_frame, frame->width,
                    frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
                // Drops the previous picture's buffer. This also resets the frame's format and
                // size, so they are set again before new planes are allocated.
                av_frame_unref(converted.get());
                converted->format = AV_PIX_FMT_YUV420P;
                converted->width = frame->width;
                converted->height = frame->height;
                if (!scaler || av_frame_get_buffer(converted.get(), 0) != 0) {
                    throw std::runtime_error("swscale failed");
                }
                sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height,
                          converted->data, converted->linesize);
                planar = converted.get();
            }
            pictures.push_back({PlanesAsYV12(planar), frame->key_frame != 0});
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) == 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(context.get(), packet.get());
            // Taking out every finished picture after each packet leaves the decoder ready to
            // accept the next one.
            receive_all();
        }
        // av_read_frame hands over a new reference each time, so packets of other streams are
        // released here too.
        av_packet_unref(packet.get());
    }
    // A null packet starts draining: pictures held back for reordering come out only now.
    avcodec_send_packet(context.get(), nullptr);
    receive_all();
    return pictures;
}

// Copies the entries by value, because they belong to the stream and go when the format is closed
// on return. The stream index must exist in the media.
std::vector<IndexEntry> ReadIndex(const std::string& path, int stream_index) {
    FormatPtr format = OpenProbed(path);
    AVStream* stream = format->streams[stream_index];
    std::vector<IndexEntry> entries;
    for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        entries.push_back({entry->timestamp, entry->pos, (entry->flags & AVINDEX_KEYFRAME) != 0});
    }
    return entries;
}

// Chroma sizes round up: a 5x3 picture has 3x2 chroma planes and takes 15 + 2 * 6 = 27 bytes. Both
// dimensions must be positive for the loop to advance, and an incomplete picture at the end is
// ignored.
std::vector<ref::Picture> I420Pictures(int width, int height, const std::vector<uint8_t>& i420) {
    const int w = width, h = height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t size = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    std::vector<ref::Picture> pictures;
    for (size_t at = 0; at + size <= i420.size(); at += size) {
        ref::Picture picture(w, h, 0, 0, 0);
        const uint8_t* plane = i420.data() + at;
        // The source pointer runs on through all three planes, so after the luma rows it stands at
        // U and then at V. The loops must keep that order. The target has its own pitch, halved
        // for chroma.
        for (int r = 0; r < h; ++r, plane += w)
            std::copy(plane, plane + w, picture.y.begin() + r * picture.pitch);
        for (std::vector<uint8_t>* chroma : {&picture.u, &picture.v}) {
            for (int r = 0; r < ch; ++r, plane += cw)
                std::copy(plane, plane + cw, chroma->begin() + r * (picture.pitch / 2));
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace delivery_test
