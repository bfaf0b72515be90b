// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/strv_protocol.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "access/ffmpeg_wrapper.h"
#include "core/init_ffmpeg.h"
#include "strv_test_support.h"
#include "temp_dir.h"

extern "C" int CreateIOManager(IIOManager** manager);

namespace {

using namespace access_test;

TEST(StrvUrl, SplitsByTheProtocolRules) {
    struct Case {
        const char* url;
        bool valid;
        int ioid;
        const char* open_text;
        bool live;
    };
    const std::string long_path(3000, 'p');
    // Identifiers are read as leading digits: "42xyz" gives 42, while an empty or wordy one gives
    // 0 and the URL is still valid. Only a missing "&IOID=" makes it invalid.
    const Case cases[] = {
        {"strv://x?live=1&IOID=12", true, 12, "strv://x?live=1", true},
        {"strv://C:\\a.ts?file=1&IOID=3", true, 3, "C:\\a.ts", false},
        {"strv:///media/a.ts?file=1&IOID=7", true, 7, "/media/a.ts", false},
        {"strv://plain&IOID=9", true, 9, "strv://plain", false},
        {"strv://x&IOID=", true, 0, "strv://x", false},
        {"strv://x&IOID=abc", true, 0, "strv://x", false},
        {"strv://x&IOID=42xyz", true, 42, "strv://x", false},
        {"strv://a&IOID=1&IOID=2", true, 1, "strv://a", false},
        // Everything from "&IOID=" on is gone before the markers are looked for.
        {"strv://x?file=1&IOID=5?live=1", true, 5, "x", false},
        {"strv://x?live=1?file=1&IOID=4", true, 4, "strv://x?live=1?file=1", true},
        // Shorter than the scheme prefix: an empty path, never past the text.
        {"strv?file=1&IOID=2", true, 2, "", false},
        {"", false, 0, "", false},
        {"strv://x?live=1", false, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        StrvUrl parsed;
        ASSERT_EQ(ParseStrvUrl(c.url, &parsed), c.valid);
        // For a refused URL only the refusal is checked, not what the fields hold.
        if (c.valid) {
            EXPECT_EQ(parsed.ioid, c.ioid);
            EXPECT_EQ(parsed.open_text, c.open_text);
            EXPECT_EQ(parsed.live, c.live);
        }
    }
}

class StrvProtocol : public testing::Test {
protected:
    void SetUp() override {
        InitFFMPEG();
        pipora_stub::Reset();
    }

    // Gives only the result of the open. The source is closed again straight away, so that a
    // successful open leaves no stream out either.
    static int Open(const std::string& url) {
        AVFormatContext* ctx = nullptr;
        int result =
            CFFMPEGWrapper::TRY_av_open_input_file(&ctx, url.c_str(), nullptr, nullptr, nullptr);
        CFFMPEGWrapper::TRY_av_close_input_file(&ctx, nullptr);
        return result;
    }
};

// A URL of exactly `length` characters that asks for `ioid`.
std::string UrlOfLength(size_t length, int ioid) {
    std::string tail = "?live=1&IOID=" + std::to_string(ioid);
    return "strv://" + std::string(length - 7 - tail.size(), 'u') + tail;
}

// Each case stops the open at a different step: reading the URL, its length, getting the stream,
// opening the stream. Each must give its own code and exactly one log line.
TEST_F(StrvProtocol, OpenFailuresReachTheCallerWithTheirCodeAndLogLine) {
    pipora_stub::StreamSpec failing;
    // Only the last case reaches this stream. Its code 5 has to arrive at the caller unchanged
    // although it is positive.
    failing.open_result = 5;
    struct Case {
        std::string url;
        int result;
        std::string log;
        int releases_by_id;
    };
    const std::string long_url = UrlOfLength(2048, 4);
    const Case cases[] = {
        {"strv://x?live=1", -9272, "strv_open: Invalid STRV Url{strv://x?live=1}\n", 0},
        {long_url, -9272, "strv_open: STRV Url Too Long! Length = 2048\n", 0},
        {"strv://x?live=1&IOID=77", -9270, "strv_open: GetStream IO Failed!{IOID=77}\n", 0},
        {"strv://y?file=1&IOID=3", 5, "strv_open: Open IO Failed!{IOID=3,Url=y}\n", 1},
    };
    for (const Case& c : cases) {
        // Shortened so that the 2048-character URL does not fill the failure message.
        SCOPED_TRACE(c.url.substr(0, 40));
        pipora_stub::Reset();
        pipora_stub::AddStream(3, failing);
        // Made after the setup, just before the open whose line it should hold.
        LogCapture log;
        EXPECT_EQ(Open(c.url), c.result);
        std::vector<LogEntry> entries = log.Entries();
        // Asserted rather than expected, because the lines below read the first entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, "ERROR  ");
        EXPECT_EQ(entries[0].text, c.log);
        pipora_stub::Counts counts = pipora_stub::GetCounts();
        // A stream that was got but failed to open is given back by its identifier, not by its
        // pointer. Where no stream was got, nothing may be released.
        EXPECT_EQ(counts.releases_by_id, c.releases_by_id);
        EXPECT_EQ(counts.outstanding, 0);
        EXPECT_EQ(counts.bad_releases, 0);
    }
}

TEST_F(StrvProtocol, ManagerRefusedGivesNoManagerCode) {
    // Makes CreateIOManager fail. The expected log line shows the URL without "&IOID=1", as it has
    // been split by then.
    pipora_stub::SetCreateResult(1);
    LogCapture log;
    EXPECT_EQ(Open("strv://x?live=1&IOID=1"), -9271);
    EXPECT_EQ(log.Texts(),
              std::vector<std::string>{"strv_open: Create IOManager Failed!{strv://x?live=1}\n"});
}

TEST_F(StrvProtocol, LongestAcceptedUrlIsOpened) {
    pipora_stub::StreamSpec spec;
    // The failure code is a marker: getting 6 back proves that the URL passed the length check and
    // reached the stream's Open. One character more, as in the failure cases, gives -9272.
    spec.open_result = 6;
    pipora_stub::AddStream(4, spec);
    std::string url = UrlOfLength(2047, 4);
    EXPECT_EQ(Open(url), 6);
    // The text must arrive whole up to "&IOID=", with nothing cut off at the end.
    EXPECT_EQ(pipora_stub::GetLastOpen(4).text, url.substr(0, url.find("&IOID=")));
}

// A stream counts as unable to seek when its URL is live or when the stream itself says so; either
// one is enough.
TEST_F(StrvProtocol, OpenMarksStreamsThatCannotSeek) {
    struct Case {
        const char* url;
        bool stream_says_streamed;
        bool streamed;
        const char* open_text;
        bool live;
    };
    const Case cases[] = {
        {"strv://x?live=1&IOID=12", false, true, "strv://x?live=1", true},
        {"strv://C:\\a.ts?file=1&IOID=12", false, false, "C:\\a.ts", false},
        {"strv://C:\\a.ts?file=1&IOID=12", true, true, "C:\\a.ts", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        pipora_stub::Reset();
        pipora_stub::StreamSpec spec;
        spec.streamed = c.stream_says_streamed;
        pipora_stub::AddStream(12, spec);
        StrvContext context;
        // Called directly instead of through FFmpeg, so the stream needs no readable media and the
        // context can be looked at.
        ASSERT_EQ(strv_open(&context, c.url, 0), 0);
        EXPECT_NE(context.stream, nullptr);
        EXPECT_EQ(context.is_streamed, c.streamed);
        EXPECT_EQ(pipora_stub::GetLastOpen(12).text, c.open_text);
        EXPECT_EQ(pipora_stub::GetLastOpen(12).live, c.live);
        EXPECT_EQ(strv_close(&context), 0);
        pipora_stub::Counts counts = pipora_stub::GetCounts();
        EXPECT_EQ(counts.closes, 1);
        // After a successful open the stream goes back by its pointer, unlike after a failed one.
        EXPECT_EQ(counts.releases, 1);
        EXPECT_EQ(counts.outstanding, 0);
    }
}

TEST_F(StrvProtocol, RoutinesWithoutAStreamRefuse) {
    LogCapture log;
    // A fresh context holds no stream. Each routine must notice this, log a line under its own
    // name and return -10000 instead of calling through a null pointer.
    StrvContext empty;
    uint8_t buffer[16];
    EXPECT_EQ(strv_read(&empty, buffer, sizeof buffer), -10000);
    EXPECT_EQ(strv_seek(&empty, 0, SEEK_SET), -10000);
    EXPECT_EQ(strv_close(&empty), -10000);
    std::vector<std::string> expected = {"strv_read: Invalid Pipora.\n",
                                         "strv_seek: Invalid Pipora.\n",
                                         "strv_close: Invalid Pipora.\n"};
    EXPECT_EQ(log.Texts(), expected);
}

// Holds one open stream, number 1, for tests that call the protocol routines directly.
class OpenStream : public StrvProtocol {
protected:
    void Open(const pipora_stub::StreamSpec& spec) {
        pipora_stub::AddStream(1, spec);
        // ASSERT_EQ returns from the function it stands in, which is why this Open returns
        // nothing.
        ASSERT_EQ(strv_open(&context_, "strv://s?file=1&IOID=1", 0), 0);
    }
    void TearDown() override {
        // A test may have closed the stream itself, or the open may have failed; closing without a
        // stream would be an error.
        if (context_.stream != nullptr) {
            strv_close(&context_);
        }
    }
    StrvContext context_;
};

TEST_F(OpenStream, ReadErrorIsAnIoErrorNotTheEnd) {
    pipora_stub::StreamSpec spec;
    spec.data = "abc";
    // A positive code is the telling choice: handed on as it is, 7 would look like seven bytes
    // read. It has to become a negative error, and the original number is kept in the log.
    spec.read_result = 7;
    Open(spec);
    LogCapture log;
    uint8_t buffer[16];
    EXPECT_EQ(strv_read(&context_, buffer, sizeof buffer), AVERROR(EIO));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"strv_read: Read Failed! nRet = 7\n"});
}

TEST_F(OpenStream, ReadGivesTheBytesThenTheEnd) {
    pipora_stub::StreamSpec spec;
    spec.data = "abcdef";
    Open(spec);
    uint8_t buffer[4];
    EXPECT_EQ(strv_read(&context_, buffer, 4), 4);
    EXPECT_EQ(strv_read(&context_, buffer, 4), 2);
    // Only the first two bytes are new; the rest of the buffer still holds the previous read.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ef");
    EXPECT_EQ(strv_read(&context_, buffer, 4), AVERROR_EOF);
}

// One stream of 10 bytes is asked under changing answers. A size request gives 10 and ignores the
// offset 4 that is passed each time; a plain seek gives the new position 4. AVSEEK_FORCE added to
// the request must not keep it from being seen as a size request.
TEST_F(OpenStream, SizeAndSeekResults) {
    struct Case {
        int size_result;
        int seek_result;
        int whence;
        int64_t expected;
        const char* log;  // null: nothing logged
    };
    // In the last case the stream's answer 4 equals the position asked for, so returning it
    // unchanged would pass for a successful seek.
    const Case cases[] = {
        {0, 0, AVSEEK_SIZE, 10, nullptr},
        // A positive answer of the size call still counts as success.
        {5, 0, AVSEEK_SIZE | AVSEEK_FORCE, 10, nullptr},
        {-3, 0, AVSEEK_SIZE, -3, "strv_seek: Size Failed! nRet = -3\n"},
        {0, 0, SEEK_SET, 4, nullptr},
        {0, -6, SEEK_SET, -6, "strv_seek: Seek Failed! nRet = -6\n"},
        // A positive answer of the seek call is an error, never a position.
        {0, 4, SEEK_SET, AVERROR(EIO), "strv_seek: Seek Failed! nRet = 4\n"},
    };
    pipora_stub::StreamSpec spec;
    spec.data = "0123456789";
    Open(spec);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size_result << " " << c.seek_result << " " << c.whence);
        spec.size_result = c.size_result;
        spec.seek_result = c.seek_result;
        // The stream stays open: it looks its spec up at each call and so gives the new answers,
        // while its 10 bytes were copied at the open.
        pipora_stub::UpdateStream(1, spec);
        LogCapture log;
        EXPECT_EQ(strv_seek(&context_, 4, c.whence), c.expected);
        EXPECT_EQ(log.Texts(),
                  c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
    }
}

// Every packet of a source: stream index and size, in order.
std::vector<std::pair<int, int>> Packets(AVFormatContext* ctx) {
    std::vector<std::pair<int, int>> packets;
    AVPacket* packet = av_packet_alloc();
    // Stops at any result other than 0, so an error ends the list just as the end of the source
    // does. Comparing with the list of the plain file shows up a source that broke off early.
    while (CFFMPEGWrapper::TRY_av_read_frame(ctx, packet, nullptr) == 0) {
        packets.emplace_back(packet->stream_index, packet->size);
        // Drops the packet's data before the same packet is filled again.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}

// Reads each media file twice, directly and through the protocol, and expects the same packets in
// the same order. Only a source that is neither live nor reported as streamed may be seekable.
TEST_F(StrvProtocol, DemuxesTheSameAsTheFileItself) {
    struct Case {
        Media media;
        bool live;
        bool stream_says_streamed;
        bool seekable;
    };
    const Case cases[] = {
        {Media::MpegTs, false, false, true},
        {Media::MpegTs, false, true, false},
        {Media::MpegTs, true, false, false},
        {Media::Mp4, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << MediaFile(c.media) << " live " << c.live << " streamed "
                                        << c.stream_says_streamed);
        pipora_stub::Reset();
        pipora_stub::StreamSpec spec = FileStream();
        spec.streamed = c.stream_says_streamed;
        // Keeps each read to at most 1000 bytes, so the demuxer has to cope with short reads that
        // are not the end.
        spec.max_read = 1000;
        pipora_stub::AddStream(21, spec);
        // A live URL is opened as it is; the stand-in then serves the file
        // named after the scheme prefix.
        std::string url = c.live ? "strv://" + MediaFile(c.media) + "?live=1&IOID=21"
                                 : StrvFileUrl(MediaFile(c.media), 21);
        if (c.live) {
            spec.serve_opened_file = false;
            spec.data = test_support::ReadFile(MediaFile(c.media));
            pipora_stub::UpdateStream(21, spec);
        }

        AVFormatContext* direct = OpenProbed(MediaFile(c.media));
        ASSERT_NE(direct, nullptr);
        std::vector<std::pair<int, int>> expected = Packets(direct);
        avformat_close_input(&direct);

        AVFormatContext* ctx = OpenProbed(url);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->pb->seekable != 0, c.seekable);
        EXPECT_EQ(ctx->nb_streams, 2u);
        std::vector<std::pair<int, int>> packets = Packets(ctx);
        EXPECT_EQ(packets, expected);
        if (c.seekable) {
            // The source was just read to its end, so packets can only come again if the seek
            // really went back.
            EXPECT_GE(CFFMPEGWrapper::TRY_av_seek_frame(ctx, ctx->start_time, nullptr), 0);
            EXPECT_FALSE(Packets(ctx).empty());
        }
        CFFMPEGWrapper::TRY_av_close_input_file(&ctx, nullptr);
        EXPECT_EQ(ctx, nullptr);

        pipora_stub::Counts counts = pipora_stub::GetCounts();
        // One stream must serve probing, reading and seeking; opening the source a second time
        // would show here as 2.
        EXPECT_EQ(counts.gets, 1);
        EXPECT_EQ(counts.opens, 1);
        EXPECT_EQ(counts.closes, 1);
        EXPECT_EQ(counts.releases, 1);
        EXPECT_EQ(counts.outstanding, 0);
    }
}

TEST_F(StrvProtocol, StreamFFmpegCannotReadIsClosedAndGivenBack) {
    pipora_stub::StreamSpec spec;
    // Bytes that FFmpeg is expected to recognise as no format. The stream itself opens well, so
    // the failure comes later, and the stream then needs both a Close and a release.
    spec.data = std::string(4096, '\x5A');
    pipora_stub::AddStream(8, spec);
    AVFormatContext* ctx = nullptr;
    // Called directly rather than through Open, so that the context left after the failure can be
    // checked.
    EXPECT_EQ(CFFMPEGWrapper::TRY_av_open_input_file(&ctx, "strv://junk?file=1&IOID=8", nullptr,
                                                     nullptr, nullptr),
              AVERROR_INVALIDDATA);
    EXPECT_EQ(ctx, nullptr);
    pipora_stub::Counts counts = pipora_stub::GetCounts();
    EXPECT_EQ(counts.closes, 1);
    EXPECT_EQ(counts.releases, 1);
    EXPECT_EQ(counts.outstanding, 0);
}

TEST_F(StrvProtocol, ReadErrorMidStreamFailsTheRead) {
    pipora_stub::StreamSpec spec = FileStream();
    spec.max_read = 500;
    pipora_stub::AddStream(9, spec);
    AVFormatContext* ctx = OpenProbed(StrvFileUrl(MediaFile(Media::MpegTs), 9));
    ASSERT_NE(ctx, nullptr);
    // Set only after probing has worked. Packets from data already buffered may still come out, so
    // the loop reads on until the failure arrives.
    spec.read_result = 3;
    pipora_stub::UpdateStream(9, spec);
    AVPacket* packet = av_packet_alloc();
    int result = 0;
    while ((result = CFFMPEGWrapper::TRY_av_read_frame(ctx, packet, nullptr)) == 0) {
        av_packet_unref(packet);
    }
    // The failure must not look like a normal end, or a broken stream would pass for a finished
    // one. The source's I/O context keeps the EIO made from the stream's code 3.
    EXPECT_NE(result, AVERROR_EOF);
    EXPECT_LT(result, 0);
    EXPECT_EQ(ctx->pb->error, AVERROR(EIO));
    av_packet_free(&packet);
    CFFMPEGWrapper::TRY_av_close_input_file(&ctx, nullptr);
}

// The two tables as a stream library not written in C++ lays them out from
// the slot numbers: entry n is slot n, the object comes first.
struct ManagerTable {
    // Only takes up its place, so that GetStream lands on entry 1. Without it each call would go
    // to the entry before the one meant.
    void* slot0;
    IIOStream* (*GetStream)(IIOManager* self, int ioid);
    void (*ReleaseStream)(IIOManager* self, IIOStream* stream);
    void (*ReleaseStreamById)(IIOManager* self, int ioid);
};

struct StreamTable {
    void* slot0;
    int (*Open)(IIOStream* self, const char* url, bool live);
    void (*Close)(IIOStream* self);
    int (*GetSize)(IIOStream* self, int64_t* size);
    int (*Read)(IIOStream* self, unsigned char* buffer, int size, int* bytes_read);
    int (*Seek)(IIOStream* self, int64_t position, int whence, int64_t* new_position);
    // Keeps entry 6 between Seek and IsStreamed, which is entry 7.
    void* slot6;
    int (*IsStreamed)(IIOStream* self);
};

template <class Table>
const Table& TableOf(const void* object) {
    // An object with virtual members begins with a pointer to its table in this ABI: the first
    // step reads that pointer, the second goes to the table. The object must be passed as its
    // interface pointer.
    return **static_cast<const Table* const*>(object);
}

// The entry a virtual member takes in its class's table. A pointer to a
// virtual member holds 1 + the entry's byte offset in this ABI.
template <class Member>
uintptr_t EntryOf(Member member) {
    // The two words of a pointer to member; only the first is needed here.
    struct {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    // Stops the build where such a pointer has another size, since the arithmetic below would then
    // mean nothing.
    static_assert(sizeof(Member) == sizeof raw, "pointer to member layout");
    memcpy(&raw, &member, sizeof raw);
    // With 8-byte pointers, GetStream holds 9, so (9 - 1) / 8 = 1; IsStreamed holds 57, which
    // gives 7.
    return (raw.pointer - 1) / sizeof(void*);
}

TEST(StreamInterfaces, EachOperationIsTheEntryOfItsSlot) {
    // These are assertions because the calls below go through the tables blindly: with a wrong
    // slot they would run another function with the wrong arguments.
    ASSERT_EQ(EntryOf(&IIOManager::GetStream), 1u);
    ASSERT_EQ(EntryOf(&IIOManager::ReleaseStream), 2u);
    ASSERT_EQ(EntryOf(&IIOManager::ReleaseStreamById), 3u);
    ASSERT_EQ(EntryOf(&IIOStream::Open), 1u);
    ASSERT_EQ(EntryOf(&IIOStream::Close), 2u);
    ASSERT_EQ(EntryOf(&IIOStream::GetSize), 3u);
    ASSERT_EQ(EntryOf(&IIOStream::Read), 4u);
    ASSERT_EQ(EntryOf(&IIOStream::Seek), 5u);
    ASSERT_EQ(EntryOf(&IIOStream::IsStreamed), 7u);

    // The stand-in, called through the tables as written from the slots.
    pipora_stub::Reset();
    pipora_stub::StreamSpec spec;
    spec.data = "0123456789";
    spec.streamed = true;
    // Differs from the real size of 10, so the returned result and the stored size cannot be
    // mistaken for each other.
    spec.size_result = 3;
    pipora_stub::AddStream(21, spec);
    IIOManager* manager = nullptr;
    ASSERT_EQ(CreateIOManager(&manager), 0);
    const ManagerTable& manager_table = TableOf<ManagerTable>(manager);
    IIOStream* stream = manager_table.GetStream(manager, 21);
    ASSERT_NE(stream, nullptr);
    const StreamTable& table = TableOf<StreamTable>(stream);

    EXPECT_EQ(table.Open(stream, "strv://t?live=1", true), 0);
    EXPECT_EQ(pipora_stub::GetLastOpen(21).text, "strv://t?live=1");
    EXPECT_TRUE(pipora_stub::GetLastOpen(21).live);
    int64_t size = 0;
    EXPECT_EQ(table.GetSize(stream, &size), 3);
    EXPECT_EQ(size, 10);
    unsigned char buffer[4] = {};
    int bytes_read = 0;
    EXPECT_EQ(table.Read(stream, buffer, 4, &bytes_read), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(bytes_read)),
              "0123");
    int64_t position = 0;
    // Two before the end of 10 bytes is 8. The negative offset also checks that the 64-bit
    // argument gets through with its sign.
    EXPECT_EQ(table.Seek(stream, -2, SEEK_END, &position), 0);
    EXPECT_EQ(position, 8);
    EXPECT_EQ(table.IsStreamed(stream), 1);
    table.Close(stream);
    // Deletes the stream, so it must not be used after this.
    manager_table.ReleaseStream(manager, stream);

    // The first stream has been released, so this is the only one out and the release by
    // identifier must find it. It is never opened, which is why opens and closes stay at 1.
    IIOStream* second = manager_table.GetStream(manager, 21);
    ASSERT_NE(second, nullptr);
    manager_table.ReleaseStreamById(manager, 21);

    pipora_stub::Counts counts = pipora_stub::GetCounts();
    EXPECT_EQ(counts.gets, 2);
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.closes, 1);
    EXPECT_EQ(counts.releases, 1);
    EXPECT_EQ(counts.releases_by_id, 1);
    EXPECT_EQ(counts.bad_releases, 0);
    EXPECT_EQ(counts.outstanding, 0);
}

}  // namespace
