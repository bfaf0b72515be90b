// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/ffmpeg_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access/guarded_call.h"
#include "access/guarded_heap.h"
#include "core/init_ffmpeg.h"
#include "faults.h"
#include "strv_test_support.h"

namespace {

using namespace access_test;

// Runs the guarded FFmpeg wrappers first without faults and then with a fault provoked inside the
// call. The clean test decodes a whole file and expects the error slot to keep kUntouched, a value
// that none of the fault codes uses. The fault test walks the table from FaultRows: each row
// prepares a stream, page or callback that faults, makes the call, and is judged by its result,
// the slot and the logged report. Contexts that a fault may leave half changed go to Abandon
// instead of being freed.
constexpr int kUntouched = 4242;

// FFmpeg calls get_buffer2 when a decoder needs memory for its output, so this faults in the
// middle of decoding. The return is never reached.
int FaultingGetBuffer(AVCodecContext*, AVFrame*, int) {
    faults::WriteReadOnlyPage();
    return -1;
}

// A decoder for the first stream of `type` in the test media, with the
// first packet of that stream read.
struct OpenDecoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;

    // Uses EXPECT throughout because ASSERT returns from the function, which a constructor does
    // not allow.
    explicit OpenDecoder(AVMediaType type) {
        EXPECT_EQ(CFFMPEGWrapper::TRY_av_open_input_file(&format, MediaFile(Media::MpegTs).c_str(),
                                                         nullptr, nullptr, nullptr),
                  0);
        EXPECT_GE(CFFMPEGWrapper::TRY_av_find_stream_info(format, nullptr, nullptr), 0);
        int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
        EXPECT_GE(index, 0);
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* decoder =
            CFFMPEGWrapper::TRY_avcodec_find_decoder(parameters->codec_id, nullptr);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, parameters);
        // Keeps decoding on the calling thread, the one that runs the guard, so a fault in
        // FaultingGetBuffer happens under it.
        codec->thread_count = 1;
        EXPECT_EQ(CFFMPEGWrapper::TRY_avcodec_open(codec, decoder, nullptr, nullptr), 0);
        packet = av_packet_alloc();
        // Packets of other streams are released before the next read. The loop leaves the first
        // matching packet filled for the test to decode.
        while (CFFMPEGWrapper::TRY_av_read_frame(format, packet, nullptr) == 0 &&
               packet->stream_index != index) {
            av_packet_unref(packet);
        }
    }
    ~OpenDecoder() {
        av_packet_free(&packet);
        if (codec != nullptr) {
            avcodec_free_context(&codec);
        }
        avformat_close_input(&format);
    }
    // After a fault the codec context is never used or freed again.
    void AbandonCodec() {
        Abandon(codec);
        // Cleared so that the destructor skips the codec but still frees the packet and closes the
        // file.
        codec = nullptr;
    }
};

class GuardedFFmpegCalls : public testing::Test {
protected:
    void SetUp() override {
        InitFFMPEG();
        pipora_stub::Reset();
    }
};

TEST_F(GuardedFFmpegCalls, WithoutFaultResultsAreFFmpegsAndTheFaultSlotIsUntouched) {
    LogCapture log;
    int err = kUntouched;
    AVFormatContext* missing = nullptr;
    // An ordinary FFmpeg error is not a fault: it comes back unchanged and the slot is left alone.
    EXPECT_EQ(CFFMPEGWrapper::TRY_av_open_input_file(&missing, "/nonexistent/a.ts", nullptr,
                                                     nullptr, &err),
              AVERROR(ENOENT));
    EXPECT_EQ(CFFMPEGWrapper::TRY_avcodec_find_decoder(AV_CODEC_ID_NONE, &err), nullptr);

    AVFormatContext* format = nullptr;
    ASSERT_EQ(CFFMPEGWrapper::TRY_av_open_input_file(&format, MediaFile(Media::MpegTs).c_str(),
                                                     nullptr, nullptr, &err),
              0);
    ASSERT_GE(CFFMPEGWrapper::TRY_av_find_stream_info(format, nullptr, &err), 0);
    int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    const AVCodec* decoder =
        CFFMPEGWrapper::TRY_avcodec_find_decoder(format->streams[video]->codecpar->codec_id, &err);
    ASSERT_NE(decoder, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[video]->codecpar);
    codec->thread_count = 1;
    ASSERT_EQ(CFFMPEGWrapper::TRY_avcodec_open(codec, decoder, nullptr, &err), 0);

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    int read = 0;
    while ((read = CFFMPEGWrapper::TRY_av_read_frame(format, packet, &err)) == 0) {
        if (packet->stream_index == video) {
            int got = 0;
            // Noted before the call, so the comparison does not depend on what decoding does to
            // the packet.
            int size = packet->size;
            EXPECT_EQ(CFFMPEGWrapper::TRY_avcodec_decode_video(codec, frame, &got, packet, &err),
                      size);
            pictures += got;
        }
        // Runs for packets of both streams, since the next read fills the same packet again.
        TRY_av_free_packet(packet, __LINE__, &err);
    }
    EXPECT_EQ(read, AVERROR_EOF);
    // Drain: an empty packet, then take what is left until the decoder ends.
    int got = 0;
    // The packet was released in the loop and the failed read put nothing in it, so it is the
    // empty packet that starts the drain. Later calls pass null and collect one picture each until
    // the decoder reports its end.
    int drained = CFFMPEGWrapper::TRY_avcodec_decode_video(codec, frame, &got, packet, &err);
    while (drained == 0 && got == 1) {
        pictures++;
        drained = CFFMPEGWrapper::TRY_avcodec_decode_video(codec, frame, &got, nullptr, &err);
    }
    EXPECT_EQ(drained, AVERROR_EOF);
    // One second at 10 frames a second, counting the pictures that came out only in the drain.
    EXPECT_EQ(pictures, 10);

    EXPECT_GE(CFFMPEGWrapper::TRY_av_seek_frame(format, format->start_time, &err), 0);
    // The decoder has reached its end by now; flushing is what lets a drained decoder take packets
    // again, and it drops state from before the seek.
    TRY_avcodec_flush_buffers(codec, __LINE__, &err);
    EXPECT_EQ(CFFMPEGWrapper::TRY_avcodec_close(&codec, &err), 0);
    EXPECT_EQ(codec, nullptr);
    CFFMPEGWrapper::TRY_av_close_input_file(&format, &err);
    EXPECT_EQ(format, nullptr);
    av_frame_free(&frame);
    av_packet_free(&packet);

    void* block = TRY_malloc(64, "CMedlox::GetNextFrame", __LINE__, &err);
    ASSERT_NE(block, nullptr);
    memset(block, 1, 64);
    TRY_free(block, "CMedlox::ReleaseFrame", __LINE__, &err);

    // Every guarded call since the start of the test shared this slot, so one check covers them
    // all.
    EXPECT_EQ(err, kUntouched);
    // Other messages may be logged; only a fault report is ruled out.
    for (const std::string& text : log.Texts()) {
        EXPECT_EQ(text.find("Exception"), std::string::npos) << text;
    }
}

// One guarded call and what its fault must produce. The result and the code are separate because
// they can differ: a faulted open returns -9189 but puts -9192 in the slot.
struct FaultRow {
    const char* name;                   // printed in the report
    std::function<int(int* err)> call;  // sets up, then makes the one guarded call
    int result;                         // expected result (0 for calls without one)
    int code;                           // expected fault code
    int line;                           // expected report line; 0: the wrapper's own
};

// The file calls fault through a stubbed stream, which has to work until the call under test and
// is then switched to faulting with UpdateStream. The codec and packet calls need no stream: they
// get a page that cannot be touched, or a decoder with FaultingGetBuffer.
std::vector<FaultRow> FaultRows() {
    return {
        {"CFFMPEGWrapper::TRY_av_open_input_file",
         [](int* err) {
             pipora_stub::StreamSpec spec = FileStream();
             spec.fault_in_read = true;
             pipora_stub::AddStream(1, spec);
             AVFormatContext* ctx = nullptr;
             return CFFMPEGWrapper::TRY_av_open_input_file(
                 &ctx, StrvFileUrl(MediaFile(Media::MpegTs), 1).c_str(), nullptr, nullptr, err);
         },
         -9189, -9192, 0},
        {"CFFMPEGWrapper::TRY_av_find_stream_info",
         [](int* err) {
             pipora_stub::StreamSpec spec = FileStream();
             // Small reads keep the open from taking in the whole file, so that probing still has
             // to read once the fault is on.
             spec.max_read = 256;
             pipora_stub::AddStream(2, spec);
             AVFormatContext* ctx = nullptr;
             EXPECT_EQ(CFFMPEGWrapper::TRY_av_open_input_file(
                           &ctx, StrvFileUrl(MediaFile(Media::MpegTs), 2).c_str(), nullptr, nullptr,
                           nullptr),
                       0);
             // Handed over before the faulting call because the lambda returns straight from it.
             Abandon(ctx);
             spec.fault_in_read = true;
             pipora_stub::UpdateStream(2, spec);
             return CFFMPEGWrapper::TRY_av_find_stream_info(ctx, nullptr, err);
         },
         -9190, -9192, 0},
        {"CFFMPEGWrapper::TRY_av_read_frame",
         [](int* err) {
             pipora_stub::StreamSpec spec = FileStream();
             spec.max_read = 256;
             pipora_stub::AddStream(3, spec);
             AVFormatContext* ctx = OpenProbed(StrvFileUrl(MediaFile(Media::MpegTs), 3));
             Abandon(ctx);
             spec.fault_in_read = true;
             pipora_stub::UpdateStream(3, spec);
             AVPacket* packet = av_packet_alloc();
             Abandon(packet);
             int result = 0;
             // Packets buffered during probing can be returned without touching the stream, so
             // several calls may succeed first. The loop ends at the call that has to read and
             // faults.
             while ((result = CFFMPEGWrapper::TRY_av_read_frame(ctx, packet, err)) == 0) {
                 av_packet_unref(packet);
             }
             return result;
         },
         -9191, -9192, 0},
        {"CFFMPEGWrapper::TRY_av_seek_frame",
         [](int* err) {
             pipora_stub::StreamSpec spec = FileStream();
             spec.max_read = 256;
             pipora_stub::AddStream(4, spec);
             AVFormatContext* ctx = OpenProbed(StrvFileUrl(MediaFile(Media::MpegTs), 4));
             Abandon(ctx);
             spec.fault_in_seek = true;
             pipora_stub::UpdateStream(4, spec);
             // Half a second past the start, in FFmpeg's microsecond units, which lies inside the
             // one-second file.
             return CFFMPEGWrapper::TRY_av_seek_frame(ctx, ctx->start_time + 500000, err);
         },
         -9185, -9192, 0},
        {"CFFMPEGWrapper::TRY_av_close_input_file",
         [](int* err) {
             pipora_stub::AddStream(5, FileStream());
             AVFormatContext* ctx = OpenProbed(StrvFileUrl(MediaFile(Media::MpegTs), 5));
             // Keeps the context's address here, whatever the close does to ctx.
             Abandon(ctx);
             pipora_stub::StreamSpec spec = FileStream();
             spec.fault_in_close = true;
             pipora_stub::UpdateStream(5, spec);
             CFFMPEGWrapper::TRY_av_close_input_file(&ctx, err);
             return 0;
         },
         0, -9192, 0},
        {"CFFMPEGWrapper::TRY_avcodec_open",
         [](int* err) {
             // The address is valid but unreadable, so the fault comes when the call first looks
             // into the context.
             auto* bad = static_cast<AVCodecContext*>(faults::NoAccessPage());
             return CFFMPEGWrapper::TRY_avcodec_open(bad, avcodec_find_decoder(AV_CODEC_ID_MPEG4),
                                                     nullptr, err);
         },
         -9187, -9187, 0},
        {"CFFMPEGWrapper::TRY_avcodec_close",
         [](int* err) {
             auto* bad = static_cast<AVCodecContext*>(faults::NoAccessPage());
             // The pointer variable itself is fine; only the context it points to faults.
             return CFFMPEGWrapper::TRY_avcodec_close(&bad, err);
         },
         -9200, -9200, 0},
        {"CFFMPEGWrapper::TRY_avcodec_decode_video",
         [](int* err) {
             OpenDecoder decoder(AVMEDIA_TYPE_VIDEO);
             decoder.codec->get_buffer2 = FaultingGetBuffer;
             AVFrame* frame = av_frame_alloc();
             Abandon(frame);
             int got = 0;
             int result = CFFMPEGWrapper::TRY_avcodec_decode_video(decoder.codec, frame, &got,
                                                                   decoder.packet, err);
             // Must come before decoder goes out of scope, or its destructor would free the codec
             // that faulted.
             decoder.AbandonCodec();
             return result;
         },
         -9198, -9198, 0},
        {"CFFMPEGWrapper::TRY_avcodec_decode_audio2",
         [](int* err) {
             OpenDecoder decoder(AVMEDIA_TYPE_AUDIO);
             // Audio decoders get their sample memory through the same callback as video decoders.
             decoder.codec->get_buffer2 = FaultingGetBuffer;
             AVFrame* frame = av_frame_alloc();
             Abandon(frame);
             int got = 0;
             int result = CFFMPEGWrapper::TRY_avcodec_decode_audio2(decoder.codec, frame, &got,
                                                                    decoder.packet, err);
             decoder.AbandonCodec();
             return result;
         },
         -9188, -9188, 0},
        {"CMedlox::ProcessSeekReq",
         [](int* err) {
             // This helper is reported under the name of the method it serves and with the line it
             // is given, so 77 must come back in the header.
             TRY_avcodec_flush_buffers(static_cast<AVCodecContext*>(faults::NoAccessPage()), 77,
                                       err);
             return 0;
         },
         0, -9183, 77},
        {"CMedlox::GetNextFrame",
         [](int* err) {
             TRY_av_free_packet(static_cast<AVPacket*>(faults::NoAccessPage()), 88, err);
             return 0;
         },
         0, -9192, 88},
    };
}

TEST_F(GuardedFFmpegCalls, FaultInsideEachCallGivesItsResultCodeAndReport) {
    for (const FaultRow& row : FaultRows()) {
        SCOPED_TRACE(row.name);
        // SetUp runs once for the whole test, so each further row needs its own reset.
        pipora_stub::Reset();
        LogCapture log;
        int err = kUntouched;
        int result = 0;
        {
            ScopedLeakCheckOff leaks;
            // Leak checking is off just for the call; the checks below run with it on again.
            result = row.call(&err);
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(err, row.code);

        std::vector<std::string> texts = log.Texts();
        std::string header = std::string("Exception    : Func: ") + row.name + ",Line: ";
        size_t found = 0;
        // Opening and decoding may log messages of their own, so the report is searched for by its
        // first line instead of being expected at index 0.
        while (found < texts.size() && texts[found].rfind(header, 0) != 0) {
            ++found;
        }
        // Fails both when no header was found and when the report is cut short: a header at index
        // 3 needs at least 8 texts, as index 7 is read below.
        ASSERT_LT(found + 4, texts.size()) << "no report";
        int line = atoi(texts[found].c_str() + header.size());
        if (row.line != 0) {
            EXPECT_EQ(line, row.line);
        } else {
            // The wrapper's own line number moves with edits to its source, so only its presence
            // is checked.
            EXPECT_GT(line, 0);
        }
        EXPECT_EQ(texts[found + 1], "Code         : 0xC0000005\r\n");
        EXPECT_EQ(texts[found + 4], "NumberParams : 0x00000002\r\n");
    }
}

TEST_F(GuardedFFmpegCalls, NullFaultSlotStillGivesTheFaultResult) {
    ScopedLeakCheckOff leaks;
    auto* bad = static_cast<AVCodecContext*>(faults::NoAccessPage());
    // The result does not depend on having somewhere to store the code.
    EXPECT_EQ(CFFMPEGWrapper::TRY_avcodec_open(bad, nullptr, nullptr, nullptr), -9187);
}

TEST(GuardedCall, FaultGivesTheFixedResultUnderTheCallersName) {
    LogCapture log;
    int err = kUntouched;
    void* block = GuardedCall<void*>("CVDConvert::DoNV12", 12, &err, -9192, nullptr, [] {
        faults::DivideByZero();
        // Not reached after the fault. A block other than null here makes the fixed result
        // distinguishable from the lambda's own.
        return faults::DataPage();
    });
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(err, -9192);
    std::vector<std::string> texts = log.Texts();
    // The name and four fixed lines; an integer divide fault carries no parameters.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Exception    : Func: CVDConvert::DoNV12,Line: 12\r\n");
    EXPECT_EQ(texts[1], "Code         : 0xC0000094\r\n");
}

}  // namespace
