// SPDX-License-Identifier: LGPL-2.1-or-later
// DecodeLoop on its own, with a real codec: h264 with B-frames, whose
// pictures come out later than their packets go in.
#include "core/decode_loop.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "access/fault_injection.h"
#include "access_test_support.h"
#include "medlox/decoder.h"
#include "test_media.h"

namespace {

// The video packets of a file and a fresh decoder for them.
struct VideoPackets {
    std::vector<PacketPtr> packets;
    // Null when reading failed at any point before the packets; the tests check this first.
    CodecContextPtr codec;
};

// Reports failure by an empty result and not by a status: codec is handed over only at the very
// end, so each early return leaves it null.
VideoPackets ReadVideoPackets(const std::string& path) {
    VideoPackets video;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return video;
    // Takes ownership straight after the open, so the early returns below close the file.
    FormatContextPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return video;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return video;
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return video;
    }
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        // The end of the file and a read error both end the loop here. A file cut short therefore
        // shows only in the packet count, which SetUp checks.
        if (av_read_frame(format.get(), packet.get()) < 0) break;
        // Packets of other streams are freed when the round ends.
        if (packet->stream_index == index) video.packets.push_back(std::move(packet));
    }
    video.codec = std::move(codec);
    return video;
}

class DecodeLoopTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use codec() and
    // packet(0) unchecked. The 25 packets are also the number of pictures the drain test expects.
    void SetUp() override {
        video_ = ReadVideoPackets(core_test::BFramesMp4());
        ASSERT_TRUE(video_.codec);
        ASSERT_EQ(video_.packets.size(), 25u);
    }

    // Every frame the decoder has ready now.
    int TakeReady(DecodeLoop& loop) {
        // Stops at whichever comes first: the loop no longer waits for frames, or a call brings
        // none. Each picture overwrites the last in frame_; only the count matters.
        int frames = 0;
        loop.ExpectFrames();
        while (loop.FramesWaiting() && loop.Next(codec(), frame_.get()).got) ++frames;
        return frames;
    }

    AVCodecContext* codec() { return video_.codec.get(); }
    const AVPacket& packet(size_t n) { return *video_.packets[n]; }

    VideoPackets video_;
    FramePtr frame_{av_frame_alloc()};
    // Handed to each loop by address. It stays 0 unless a guarded call faults, which the tests
    // without a fault check at their end.
    int fault_slot_ = 0;
};

TEST_F(DecodeLoopTest, EveryPacketThenTheDrainGivesEveryPictureOnce) {
    DecodeLoop loop(DecodeLoop::Medium::kVideo, &fault_slot_);
    int frames = 0;
    for (const PacketPtr& packet : video_.packets) {
        const DecodeLoop::Step step = loop.Send(codec(), frame_.get(), packet.get());
        ASSERT_GE(step.result, 0);
        // Send can hand out a picture itself, so got counts as 0 or 1 before TakeReady collects
        // the rest. Leaving out either one would make the total fall short of 25.
        frames += step.got;
        frames += TakeReady(loop);
    }
    EXPECT_LT(frames, 25) << "the B-frames hold pictures back until the drain";

    DecodeLoop::Step step;
    ASSERT_TRUE(loop.SendDrain(codec(), frame_.get(), &step));
    // The drain call can bring a picture as well, just like Send.
    frames += step.got;
    frames += TakeReady(loop);
    EXPECT_EQ(frames, 25);
    EXPECT_FALSE(loop.SendDrain(codec(), frame_.get(), &step)) << "the drain goes in once";
    EXPECT_EQ(fault_slot_, 0);
}

TEST_F(DecodeLoopTest, AKeptPacketGoesInOnceTheReadyFramesAreOut) {
    DecodeLoop loop(DecodeLoop::Medium::kVideo, &fault_slot_);
    ASSERT_TRUE(loop.Keep(packet(0)));
    loop.ExpectFrames();
    // Nothing is ready in a new decoder, so the kept packet goes in at once.
    const DecodeLoop::Step sent = loop.Next(codec(), frame_.get());
    // The step reports the kept packet's dts and duration, since the caller no longer has the
    // packet at hand when it finally goes in.
    EXPECT_TRUE(sent.sent_kept);
    EXPECT_EQ(sent.kept_dts, packet(0).dts);
    EXPECT_EQ(sent.kept_duration, packet(0).duration);
    EXPECT_GE(sent.result, 0);

    // It went in once: the next call only asks for a frame.
    loop.ExpectFrames();
    const DecodeLoop::Step next = loop.Next(codec(), frame_.get());
    EXPECT_FALSE(next.sent_kept);
    EXPECT_EQ(next.result, 0);
}

// Sets up all three kinds of state first: a drain already sent, a packet kept and frames expected.
// The checks after the flush then take them one by one, and each would fail if its state survived.
TEST_F(DecodeLoopTest, FlushForgetsTheKeptPacketTheWaitAndTheDrain) {
    DecodeLoop loop(DecodeLoop::Medium::kVideo, &fault_slot_);
    DecodeLoop::Step step;
    ASSERT_TRUE(loop.SendDrain(codec(), frame_.get(), &step));
    ASSERT_TRUE(loop.Keep(packet(0)));
    loop.ExpectFrames();

    loop.Flush(codec(), __LINE__);
    EXPECT_FALSE(loop.FramesWaiting());
    EXPECT_FALSE(loop.Next(codec(), frame_.get()).sent_kept);
    EXPECT_TRUE(loop.SendDrain(codec(), frame_.get(), &step)) << "a flushed decoder drains again";
    EXPECT_EQ(fault_slot_, 0);
}

// A fault in the guarded call is told apart from FFmpeg's own errors, for
// each medium, and ends the wait for more frames.
TEST_F(DecodeLoopTest, AFaultedCallIsMarkedAndEndsTheWait) {
    // The medium selects the guard, so kind and fault_code must belong to it. The codec is a video
    // one in both cases, as the fault strikes in place of a real decode.
    struct Case {
        DecodeLoop::Medium medium;
        fault_injection::Kind kind;
        int fault_code;
    };
    const Case cases[] = {
        {DecodeLoop::Medium::kVideo, fault_injection::Kind::kDecodeVideo,
         MEDLOX_E_FAULT_DECODE_VIDEO},
        {DecodeLoop::Medium::kAudio, fault_injection::Kind::kDecodeAudio,
         MEDLOX_E_FAULT_DECODE_AUDIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault_code);
        // Each case needs its own codec, because a faulted one is given up at the end of the round
        // and cannot serve the next.
        VideoPackets video = ReadVideoPackets(core_test::BFramesMp4());
        ASSERT_TRUE(video.codec);
        int fault_slot = 0;
        DecodeLoop loop(c.medium, &fault_slot);
        loop.ExpectFrames();
        {
            fault_injection::ScopedFaultInjection injection;
            // Strikes the first guarded call of this kind; Injected() below confirms that it was
            // hit exactly once.
            injection.FailAt(c.kind, 1);
            const DecodeLoop::Step step = loop.Next(video.codec.get(), frame_.get());
            EXPECT_TRUE(step.faulted);
            EXPECT_FALSE(step.got);
            EXPECT_EQ(step.result, c.fault_code);
            EXPECT_EQ(injection.Injected(), 1u);
        }
        EXPECT_FALSE(loop.FramesWaiting());
        // The slot belongs to the caller and keeps the mark after the call, unlike the step, which
        // describes one call only.
        EXPECT_NE(fault_slot, 0);
        // A codec that faulted is never touched again.
        access_test::Abandon(video.codec.release());
    }
}

}  // namespace
