// SPDX-License-Identifier: LGPL-2.1-or-later
#include "delivery_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "access/guarded_heap.h"
#include "convert/vd_convert.h"
#include "temp_dir.h"
#include "test_media.h"

namespace delivery_test {

namespace {

uint8_t KnownY(int x, int y, int k) { return static_cast<uint8_t>(x * 3 + y * 5 + k * 17); }
uint8_t KnownU(int x, int y, int k) { return static_cast<uint8_t>(x * 7 + y * 11 + k * 29 + 64); }
uint8_t KnownV(int x, int y, int k) { return static_cast<uint8_t>(x * 13 + y * 3 + k * 41 + 128); }

void AppendSample(std::vector<uint8_t>* bytes, int16_t sample) {
    auto value = static_cast<uint16_t>(sample);
    bytes->push_back(static_cast<uint8_t>(value & 0xFF));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

std::string MediaFolder() {
    const char* binary_dir = getenv("MEDLOX_TEST_BINARY_DIR");
    std::string folder = std::string(binary_dir != nullptr ? binary_dir : "/tmp") + "/core/media";
    test_support::MakeDirs(folder);
    return folder;
}

}  // namespace

std::string InputFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = MediaFolder() + "/" + name;
    if (!test_support::FileExists(path)) {
        std::string partial = path + "." + std::to_string(getpid());
        test_support::WriteFile(partial, std::string(bytes.begin(), bytes.end()));
        if (rename(partial.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("could not write " + path);
        }
    }
    return path;
}

std::vector<uint8_t> KnownPictures(int count) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < count; ++k) {
        std::vector<uint8_t> picture = KnownI420(k);
        bytes.insert(bytes.end(), picture.begin(), picture.end());
    }
    return bytes;
}

namespace {

std::vector<uint8_t> SubRip(const std::vector<SubtitleEntry>& entries) {
    std::string text;
    int number = 1;
    for (const SubtitleEntry& entry : entries) {
        char line[128];
        snprintf(line, sizeof(line), "%d\n00:00:00,%03u --> 00:00:00,%03u\n", number++,
                 entry.start_ms, entry.end_ms);
        text += line + entry.text + "\n\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The chroma of the 4:2:2 source depends on the column only.
uint8_t Column422U(int x, int k) { return static_cast<uint8_t>(x * 7 + k * 29 + 64); }
uint8_t Column422V(int x, int k) { return static_cast<uint8_t>(x * 13 + k * 41 + 128); }

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

FormatPtr OpenProbed(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) {
        throw std::runtime_error("FFmpeg cannot open " + path);
    }
    FormatPtr format(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        throw std::runtime_error("FFmpeg cannot probe " + path);
    }
    return format;
}

std::vector<uint8_t> PlanesAsYV12(const AVFrame* frame) {
    std::vector<uint8_t> out;
    const int width = frame->width;
    const int height = frame->height;
    auto copy_plane = [&](int plane, int w, int h) {
        for (int row = 0; row < h; ++row) {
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

// ---- Known content ----------------------------------------------------------

std::vector<uint8_t> KnownI420(int k) {
    std::vector<uint8_t> picture;
    picture.reserve(kLumaSize + 2 * kChromaSize);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) picture.push_back(KnownY(x, y, k));
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) picture.push_back(KnownU(x, y, k));
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) picture.push_back(KnownV(x, y, k));
    return picture;
}

std::vector<uint8_t> I420ToYV12Layout(const std::vector<uint8_t>& i420) {
    std::vector<uint8_t> yv12(i420.begin(), i420.begin() + kLumaSize);
    yv12.insert(yv12.end(), i420.begin() + kLumaSize + kChromaSize, i420.end());
    yv12.insert(yv12.end(), i420.begin() + kLumaSize, i420.begin() + kLumaSize + kChromaSize);
    return yv12;
}

std::vector<uint8_t> KnownYV12(int k) { return I420ToYV12Layout(KnownI420(k)); }

std::vector<uint8_t> Convert(const std::vector<uint8_t>& i420, VideoOutputType type) {
    CVDConvert convert;
    convert.Init(kWidth, kHeight);
    convert.SetOutputType(type);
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
    std::vector<uint8_t> bytes(buffer, buffer + size);
    TRY_free(buffer, "delivery_test::Convert", __LINE__, nullptr);
    return bytes;
}

std::vector<uint8_t> KnownStereoPcm(int frames) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        AppendSample(&bytes, static_cast<int16_t>((i * 37) % 30000 - 15000));
        AppendSample(&bytes, static_cast<int16_t>(15000 - (i * 53) % 30000));
    }
    return bytes;
}

std::vector<uint8_t> OtherStereoPcm(int frames) { return RepeatFrames({{7, -7}}, frames); }

std::vector<uint8_t> RepeatFrames(const std::vector<std::vector<int16_t>>& pattern, int frames) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        for (int16_t sample : pattern[i % pattern.size()]) AppendSample(&bytes, sample);
    }
    return bytes;
}

const std::vector<SubtitleEntry> kSubtitlesA = {
    {100, 300, "Hello"}, {250, 450, "Hi"}, {500, 900, "abc"}};
const std::vector<SubtitleEntry> kSubtitlesB = {{600, 700, "Second"}};

const std::vector<std::vector<int16_t>> kQuadPattern = {{100, 200, 300, 400},
                                                        {-1, -3, 0, 0},
                                                        {32767, 32767, 32767, 32767},
                                                        {-32768, -32768, -32768, -32768}};
// FL, FR, FC, LFE, BL, BR.
const std::vector<std::vector<int16_t>> kSixPattern = {{1000, -1000, 700, 5000, 2001, -2001},
                                                       {32767, 0, 32767, 0, 32767, 0},
                                                       {-32768, -32768, -32768, 0, -32768, -32768},
                                                       {1, -3, -1, 7, -1, -1}};

// ---- Media ------------------------------------------------------------------------

const std::string& AvAvi() {
    static const std::string path = core_test::MakeMedia(
        "delivery_av.avi",
        {"-f",       "rawvideo",
         "-pix_fmt", "yuv420p",
         "-s",       "64x48",
         "-r",       "10",
         "-i",       InputFile("delivery_pictures12.yuv", KnownPictures(kAvPictures)),
         "-f",       "s16le",
         "-ar",      "8000",
         "-ac",      "2",
         "-i",       InputFile("delivery_stereo9600.raw", KnownStereoPcm(kAvAudioFrames)),
         "-c:v",     "rawvideo",
         "-c:a",     "pcm_s16le",
         "-af",      "asetnsamples=n=800:p=0"});
    return path;
}

const std::string& TracksMkv() {
    static const std::string path = core_test::MakeMedia(
        "delivery_tracks.mkv",
        {"-f",       "rawvideo",
         "-pix_fmt", "yuv420p",
         "-s",       "64x48",
         "-r",       "10",
         "-i",       InputFile("delivery_pictures10.yuv", KnownPictures(kTracksPictures)),
         "-i",       InputFile("delivery_a.srt", SubRip(kSubtitlesA)),
         "-f",       "s16le",
         "-ar",      "8000",
         "-ac",      "2",
         "-i",       InputFile("delivery_stereo8000.raw", KnownStereoPcm(kTracksAudioFrames)),
         "-f",       "s16le",
         "-ar",      "8000",
         "-ac",      "2",
         "-i",       InputFile("delivery_other8000.raw", OtherStereoPcm(kTracksAudioFrames)),
         "-i",       InputFile("delivery_b.srt", SubRip(kSubtitlesB)),
         "-map",     "0:v",
         "-map",     "1:s",
         "-map",     "2:a",
         "-map",     "3:a",
         "-map",     "4:s",
         "-c:v",     "rawvideo",
         "-c:a",     "pcm_s16le",
         "-c:s",     "srt"});
    return path;
}

const std::string& QuadWav() {
    static const std::string path = core_test::MakeMedia(
        "delivery_quad.wav",
        {"-f", "s16le", "-ar", "8000", "-ch_layout", "quad", "-i",
         InputFile("delivery_quad.raw", RepeatFrames(kQuadPattern, kQuadFrames)), "-c:a",
         "pcm_s16le"});
    return path;
}

const std::string& SixNut() {
    static const std::string path = core_test::MakeMedia(
        "delivery_six.nut", {"-f", "s16le", "-ar", "8000", "-ac", "6", "-i",
                             InputFile("delivery_six.raw", RepeatFrames(kSixPattern, kSixFrames)),
                             "-c:a", "pcm_s16le", "-af", "asetnsamples=n=20000:p=0"});
    return path;
}

const std::string& Yuv422Nut() {
    static const std::string path = [] {
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 3; ++k) {
            std::vector<uint8_t> picture = KnownI420(k);
            bytes.insert(bytes.end(), picture.begin(), picture.begin() + kLumaSize);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth / 2; ++x) bytes.push_back(Column422U(x, k));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth / 2; ++x) bytes.push_back(Column422V(x, k));
        }
        return core_test::MakeMedia(
            "delivery_422.nut", {"-f", "rawvideo", "-pix_fmt", "yuv422p", "-s", "64x48", "-r", "10",
                                 "-i", InputFile("delivery_422.yuv", bytes), "-c:v", "rawvideo"});
    }();
    return path;
}

std::vector<uint8_t> Yuv422AsYV12(int k) {
    std::vector<uint8_t> i420 = KnownI420(k);
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            i420[kLumaSize + y * (kWidth / 2) + x] = Column422U(x, k);
            i420[kLumaSize + kChromaSize + y * (kWidth / 2) + x] = Column422V(x, k);
        }
    }
    return I420ToYV12Layout(i420);
}

const std::string& Yuv420P10Nut() {
    static const std::string path = [] {
        std::vector<uint8_t> bytes;
        for (uint8_t value : KnownPictures(3))
            AppendSample(&bytes, static_cast<int16_t>(value * 4));
        return core_test::MakeMedia(
            "delivery_420p10.nut",
            {"-f", "rawvideo", "-pix_fmt", "yuv420p10le", "-s", "64x48", "-r", "10", "-i",
             InputFile("delivery_420p10.yuv", bytes), "-c:v", "rawvideo"});
    }();
    return path;
}

const std::string& MjpegAvi() {
    static const std::string path = core_test::MakeMedia(
        "delivery_mjpeg.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "3",
                               "-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
    return path;
}

const std::string& BFramesMp4() {
    static const std::string path =
        core_test::MakeMedia("delivery_bframes.mp4",
                             {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "25",
                              "-c:v", "libx264", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p"});
    return path;
}

const std::string& RawH264() {
    static const std::string path = core_test::MakeMedia(
        "delivery_raw.h264",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "10", "-c:v", "libx264"});
    return path;
}

const std::string& PaddedTs() {
    static const std::string path = [] {
        const std::string& plain = core_test::MakeMedia(
            "delivery_plain.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v",
                                  "10", "-c:v", "mpeg2video"});
        std::string content = test_support::ReadFile(plain);
        if (content.size() > static_cast<size_t>(kPaddedTsSize)) {
            throw std::runtime_error("the MPEG-TS file is larger than its padded size");
        }
        content.resize(kPaddedTsSize, '\0');
        return InputFile("delivery_padded.ts",
                         std::vector<uint8_t>(content.begin(), content.end()));
    }();
    return path;
}

// ---- Driving a decoder ----------------------------------------------------------

DecoderPtr OpenSource(const std::string& path, bool describe) {
    static const int32_t init_result = InitFFMPEG();
    EXPECT_EQ(init_result, 0);
    IStrovaDecoder* created = nullptr;
    if (CreateDecoder(&created) != 0 || created == nullptr) {
        ADD_FAILURE() << "CreateDecoder failed";
        return nullptr;
    }
    DecoderPtr decoder(created);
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

CMedlox* Internals(const DecoderPtr& decoder) { return static_cast<CMedlox*>(decoder.get()); }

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
        record.has_data = sample->pData != nullptr;
        if (sample->pData != nullptr)
            record.data.assign(sample->pData, sample->pData + sample->dwLength);
        decoder->ReleaseFrame(sample);
    }
    return record;
}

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

// ---- Subtitle messages --------------------------------------------------------------

Window::Window() : handle_(StrovaWindowCreate()) {
    if (handle_ == 0) throw std::runtime_error("no window");
}

Window::~Window() {
    if (!destroyed_) Destroy();
}

void Window::Destroy() {
    TakeAll();
    StrovaWindowDestroy(handle_);
    destroyed_ = true;
}

std::vector<Window::Message> Window::TakeAll() {
    std::vector<Message> messages;
    StrovaMessage message = {};
    while (!destroyed_ && StrovaWindowPeekMessage(handle_, &message) == 1) {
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
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) throw std::runtime_error("no video in " + path);
    std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), format->streams[index]->codecpar);
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) != 0)
        throw std::runtime_error("no decoder for " + path);

    std::vector<ReferencePicture> pictures;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> converted(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<SwsContext, SwsFree> scaler;
    auto receive_all = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            const AVFrame* planar = frame.get();
            auto format_of_frame = static_cast<AVPixelFormat>(frame->format);
            if (format_of_frame != AV_PIX_FMT_YUV420P && format_of_frame != AV_PIX_FMT_YUVJ420P) {
                scaler.reset(sws_getCachedContext(
                    scaler.release(), frame->width, frame->height, format_of_frame, frame->width,
                    frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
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
            receive_all();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(context.get(), nullptr);
    receive_all();
    return pictures;
}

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

}  // namespace delivery_test
