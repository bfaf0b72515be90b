// SPDX-License-Identifier: LGPL-2.1-or-later
// Medlox against a server of our own on 127.0.0.1 that stalls, drops,
// trickles, refuses and redirects: every case ends in bounded time with a
// status the host can tell from the end of the stream, and a network that
// answers plays as before.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "access_test_support.h"
#include "network_test_support.h"

namespace network_test {
namespace {

using std::chrono::seconds;

// Most cases use a short timeout, to keep the suite quick.
constexpr int kShortTimeout = 2;
// Any negative status but the end of the stream.
constexpr int32_t kLost = 1;

struct Case {
    const char* name;
    std::string (*url)(const Server&);
    bool live;
    int timeout;         // seconds; 0 keeps the default
    Stage stage;         // where the play ends
    int32_t status;      // how: a status, or kLost
    double min_seconds;  // the longest call takes this long at least
    double max_seconds;  // and at most
    int min_pictures;    // pictures delivered before
    int max_pictures;
    const char* line;  // logged on the way, or null
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Silent(const Server& server) { return server.SilentUrl("http", "/clip.ts"); }

const Case kCases[] = {
    {"stall_before_headers", Silent, false, kShortTimeout, Stage::kOpen, MEDLOX_E_NETWORK_TIMEOUT,
     1.5, 4, 0, 0, "Network: No Data For 2 s!"},
    {"stall_before_headers_default_timeout", Silent, false, 0, Stage::kOpen,
     MEDLOX_E_NETWORK_TIMEOUT, 9.5, 14, 0, 0, "Network: No Data For 10 s!"},
    {"stall_in_tls_handshake", [](const Server& s) { return s.SilentUrl("https", "/clip.ts"); },
     false, kShortTimeout, Stage::kOpen, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 0, 0, nullptr},
    {"stall_after_a_tcp_connect", [](const Server& s) { return s.SilentUrl("tcp", ""); }, false,
     kShortTimeout, Stage::kOpen, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 0, 0, nullptr},
    // RTSP reports the end of its wait as damaged data.
    {"stall_of_an_rtsp_server", [](const Server& s) { return s.SilentUrl("rtsp", "/channel"); },
     false, kShortTimeout, Stage::kOpen, AVERROR_INVALIDDATA, 1.5, 4, 0, 0, nullptr},
    // Nobody sends to the port; UDP reports the end of its wait as an I/O
    // error.
    {"silent_udp", [](const Server& s) { return s.SilentUrl("udp", ""); }, false, kShortTimeout,
     Stage::kOpen, AVERROR(EIO), 1.5, 4, 0, 0, nullptr},
    // MP4 with its index first: the probe reads only the start.
    {"stall_mid_body", [](const Server& s) { return s.Url("/stall-body/clip.mp4"); }, false,
     kShortTimeout, Stage::kRead, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 5, kClipPictures - 5, nullptr},
    // The probe of MPEG-TS with a length reads its end too.
    {"stall_in_the_probe", [](const Server& s) { return s.Url("/stall-body/clip.ts"); }, false,
     kShortTimeout, Stage::kProbe, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 0, 0, nullptr},
    // Too few bytes for the probe to know the sound, and no ranges to resume
    // with: the socket's wait ends the probe with what it has, which must
    // not be taken for a source without sound.
    {"stall_early_in_the_probe_without_ranges",
     [](const Server& s) { return s.Url("/stall-body/clip.ts?at=6000&range=0"); }, false,
     kShortTimeout, Stage::kProbe, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 0, 0, nullptr},
    {"stall_mid_body_live", [](const Server& s) { return s.Url("/live-stall/clip.ts"); }, true,
     kShortTimeout, Stage::kRead, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 5, kClipPictures - 5, nullptr},
    // Not live: after the timeout it is never read again from its start.
    {"stall_of_a_stream_without_length",
     [](const Server& s) { return s.Url("/live-stall/clip.ts"); }, false, kShortTimeout,
     Stage::kRead, MEDLOX_E_NETWORK_TIMEOUT, 1.5, 4, 5, kClipPictures - 5, nullptr},
    {"live_closed_between_chunks",
     [](const Server& s) { return s.Url("/live/clip.ts?drop=between&every=40000"); }, true,
     kShortTimeout, Stage::kRead, kLost, 0, 4, kClipPictures, kClipPictures,
     "Network: Reconnect 1\r\n"},
    {"live_closed_mid_chunk",
     [](const Server& s) { return s.Url("/live/clip.ts?drop=mid&every=40000"); }, true,
     kShortTimeout, Stage::kRead, kLost, 0, 4, kClipPictures - 2, kClipPictures,
     "Network: Reconnect 1\r\n"},
    {"live_reset", [](const Server& s) { return s.Url("/live/clip.ts?drop=reset&every=40000"); },
     true, kShortTimeout, Stage::kRead, kLost, 0, 4, kClipPictures - 2, kClipPictures,
     "Network: Reconnect 1\r\n"},
    {"file_dropped_resumed_by_range", [](const Server& s) { return s.Url("/drop-file/clip.mp4"); },
     false, kShortTimeout, Stage::kRead, AVERROR_EOF, 0, 2, kClipPictures, kClipPictures,
     "Network: Reconnect 1\r\n"},
    {"trickle_below_the_bit_rate",
     [](const Server& s) { return s.Url("/trickle/clip.ts?rate=30000"); }, false, kShortTimeout,
     Stage::kRead, AVERROR_EOF, 0, 4, kClipPictures, kClipPictures, nullptr},
    {"http_404", [](const Server& s) { return s.Url("/status/404"); }, false, kShortTimeout,
     Stage::kOpen, AVERROR_HTTP_NOT_FOUND, 0, 2, 0, 0, nullptr},
    {"http_403", [](const Server& s) { return s.Url("/status/403"); }, false, kShortTimeout,
     Stage::kOpen, AVERROR_HTTP_FORBIDDEN, 0, 2, 0, 0, nullptr},
    {"http_500", [](const Server& s) { return s.Url("/status/500"); }, false, kShortTimeout,
     Stage::kOpen, AVERROR_HTTP_SERVER_ERROR, 0, 2, 0, 0, nullptr},
    {"http_404_live", [](const Server& s) { return s.Url("/status/404"); }, true, kShortTimeout,
     Stage::kOpen, AVERROR_HTTP_NOT_FOUND, 0, 2, 0, 0, nullptr},
    {"redirect_loop", [](const Server& s) { return s.Url("/loop"); }, false, kShortTimeout,
     Stage::kOpen, AVERROR(EIO), 0, 2, 0, 0, nullptr},
    {"redirect_to_a_local_file",
     [](const Server& s) { return s.Url("/to-file?path=" + MediaFolder() / "clip.ts"); }, false,
     kShortTimeout, Stage::kOpen, AVERROR(EINVAL), 0, 2, 0, 0, nullptr},
    {"stall_in_an_hls_segment", [](const Server& s) { return s.Url("/hls-stall/2/vod.m3u8"); },
     false, kShortTimeout, Stage::kRead, AVERROR_EOF, 0, 4, 4 * 25, 6 * 25 - 1, nullptr},
    {"hls_segments_gone_before_the_end",
     [](const Server& s) { return s.Url("/hls-gone/3/vod.m3u8"); }, false, kShortTimeout,
     Stage::kRead, AVERROR(EIO), 0, 4, 3 * 25 - 1, 3 * 25, "Network: Media Lost Before The End"},
    {"hls_live_moving_window", [](const Server& s) { return s.Url("/hls-live/live/index.m3u8"); },
     true, kShortTimeout, Stage::kRead, AVERROR_EOF, 0, 3, 5 * 25, 6 * 25, nullptr},
};

class NetworkCase : public testing::TestWithParam<Case> {};

TEST_P(NetworkCase, EndsInBoundedTimeWithAStatusThatTellsWhy) {
    const Case& c = GetParam();
    HardLimit limit(seconds(40));
    Server server;
    access_test::LogCapture log;
    Decoder decoder = MakeDecoder(c.timeout);
    const std::string url = c.url(server);
    const PlayResult result = Play(decoder.get(), url, c.live);
    std::printf("case %s: %s ended, status %d, longest call %.2f s, %d pictures, %d sounds\n",
                c.name, StageName(result.stage), result.status, result.seconds, result.pictures,
                result.sounds);
    EXPECT_EQ(StageName(result.stage), std::string(StageName(c.stage)));
    if (c.status == kLost) {
        EXPECT_LT(result.status, 0);
        EXPECT_NE(result.status, AVERROR_EOF);
    } else {
        EXPECT_EQ(result.status, c.status);
    }
    EXPECT_GE(result.seconds, c.min_seconds);
    EXPECT_LE(result.seconds, c.max_seconds);
    EXPECT_GE(result.pictures, c.min_pictures);
    EXPECT_LE(result.pictures, c.max_pictures);
    // A live playlist is loaded about once a target duration (1 s), never
    // in a loop.
    if (!c.live) {
        EXPECT_LE(server.Requests("/live-stall/clip.ts"), 1) << "read again from its start";
    }
    const int loads = server.Requests("/hls-live/live/index.m3u8");
    std::printf("case %s: %d live playlist loads\n", c.name, loads);
    EXPECT_LE(loads, 20);
    if (c.line != nullptr) {
        bool logged = false;
        for (const std::string& text : log.Texts()) {
            logged = logged || text.find(c.line) != std::string::npos;
        }
        EXPECT_TRUE(logged) << "not logged: " << c.line;
    }
}

INSTANTIATE_TEST_SUITE_P(Server, NetworkCase, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace network_test

namespace network_test {
namespace {

struct RangeCase {
    const char* name;
    const char* path;
    int32_t can_seek;  // CanRandomSeek after the seek
    int32_t seek;      // what the GetNextFrame after a seek back to the start returns
    int pictures;      // delivered in all, 10 before the seek
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

const RangeCase kRangeCases[] = {
    {"honoured", "/file/clip.mp4", 1, MEDLOX_OK, 10 + kClipPictures},
    // The stream reads on from where it was.
    {"ignored", "/norange/clip.mp4", 0, MEDLOX_E_SEEK_FAILED, kClipPictures},
    {"ignored_though_announced", "/norange-but-says-so/clip.mp4", 0, MEDLOX_E_SEEK_FAILED,
     kClipPictures},
};

class SeekOverHttp : public testing::TestWithParam<RangeCase> {};

TEST_P(SeekOverHttp, BackwardSeek) {
    const RangeCase& c = GetParam();
    HardLimit limit(seconds(30));
    Server server;
    Decoder decoder = MakeDecoder(kShortTimeout);
    PlayResult before = Play(decoder.get(), server.Url(c.path), false, 10);
    ASSERT_EQ(before.status, MEDLOX_OK);
    int64_t start = 0;
    decoder->GetStartPos(&start);
    ASSERT_EQ(decoder->StreamSeek(0, start), MEDLOX_OK);
    int pictures = before.pictures;
    int32_t first = 1;
    int32_t status = MEDLOX_OK;
    while (status == MEDLOX_OK || status == MEDLOX_E_SEEK_FAILED) {
        MediaSample* sample = nullptr;
        status = decoder->GetNextFrame(&sample);
        if (first == 1) first = status;
        if (status == MEDLOX_OK && sample->wStreamNum == 0 && sample->dwLength == 160 * 120 * 3 / 2)
            ++pictures;
        decoder->ReleaseFrame(sample);
    }
    EXPECT_EQ(first, c.seek);
    // Once the server has answered a range request.
    EXPECT_EQ(decoder->CanRandomSeek(), c.can_seek);
    EXPECT_EQ(status, AVERROR_EOF);
    EXPECT_EQ(pictures, c.pictures);
}

INSTANTIATE_TEST_SUITE_P(Range, SeekOverHttp, testing::ValuesIn(kRangeCases), CaseName());

}  // namespace
}  // namespace network_test

namespace network_test {
namespace {

// What the ffmpeg tool decodes from a URL, as one stream of bytes.
std::string FfmpegDecode(const std::string& url, const std::vector<std::string>& output) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", url};
    args.insert(args.end(), output.begin(), output.end());
    args.push_back("-");
    std::string bytes;
    EXPECT_EQ(test_support::RunProgram("/usr/bin/ffmpeg", args, {}, &bytes), 0);
    return bytes;
}

// HLS on demand over HTTP: the same pictures and PCM as the ffmpeg tool
// decodes from the same playlist.
TEST(HlsOnDemand, SamePicturesAndSoundAsTheFfmpegTool) {
    HardLimit limit(seconds(40));
    Server server;
    const std::string url = server.Url("/hls/vod.m3u8");
    Decoder decoder = MakeDecoder(kShortTimeout);
    ASSERT_EQ(decoder->OpenUrl(url.c_str(), false), MEDLOX_OK);
    int32_t count = 0;
    ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    ASSERT_EQ(count, 2);
    std::string pictures;  // as yuv420p: Medlox's YV12 has V before U
    std::string sound;
    constexpr size_t kLuma = 160 * 120;
    constexpr size_t kChroma = kLuma / 4;
    int32_t status = MEDLOX_OK;
    while (status == MEDLOX_OK) {
        MediaSample* sample = nullptr;
        status = decoder->GetNextFrame(&sample);
        if (status == MEDLOX_OK) {
            const char* data = reinterpret_cast<const char*>(sample->pData);
            if (sample->dwLength == kLuma + 2 * kChroma) {
                pictures.append(data, kLuma);
                pictures.append(data + kLuma + kChroma, kChroma);
                pictures.append(data + kLuma, kChroma);
            } else {
                sound.append(data, sample->dwLength);
            }
        }
        decoder->ReleaseFrame(sample);
    }
    EXPECT_EQ(status, AVERROR_EOF);
    const std::string tool_pictures = FfmpegDecode(
        url, {"-map", "0:v", "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"});
    const std::string tool_sound = FfmpegDecode(url, {"-map", "0:a", "-f", "s16le"});
    EXPECT_EQ(pictures.size() / (kLuma + 2 * kChroma), 6u * 25);
    EXPECT_TRUE(pictures == tool_pictures)
        << pictures.size() << " bytes of pictures, the tool " << tool_pictures.size();
    EXPECT_TRUE(sound == tool_sound)
        << sound.size() << " bytes of sound, the tool " << tool_sound.size();
}

// A playlist that ends can seek, whether or not its server announces
// ranges (its segments are fetched whole), and a seek lands near the
// position; a live window cannot, whether or not the host opened it as live.
TEST(HlsSeek, AnOnDemandPlaylistSeeksAndALiveWindowDoesNot) {
    struct PlaylistCase {
        const char* name;
        const char* path;
        bool live;
        int32_t can_seek;
    };
    const PlaylistCase cases[] = {
        {"on demand", "/hls/vod.m3u8", false, 1},
        {"on demand from a server that announces no ranges", "/norange/vod.m3u8", false, 1},
        {"on demand opened as live", "/hls/vod.m3u8", true, 0},
        {"live window", "/hls-live/live/index.m3u8", false, 0},
    };
    HardLimit limit(seconds(40));
    Server server;
    constexpr uint32_t kPicture = 160 * 120 * 3 / 2;
    for (const PlaylistCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder = MakeDecoder(kShortTimeout);
        const std::string url = server.Url(c.path);
        ASSERT_EQ(decoder->OpenUrl(url.c_str(), c.live), MEDLOX_OK);
        int32_t count = 0;
        ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
        EXPECT_EQ(decoder->CanRandomSeek(), c.can_seek);
        if (c.can_seek == 0) continue;
        // 3 s into 6 s of pictures: the rest, from a key frame (a second
        // apart) near the position, never the whole playlist again.
        ASSERT_EQ(decoder->StreamSeek(0, 3 * 10000000LL), MEDLOX_OK);
        int pictures = 0;
        int32_t status = MEDLOX_OK;
        while (status == MEDLOX_OK) {
            MediaSample* sample = nullptr;
            status = decoder->GetNextFrame(&sample);
            if (status == MEDLOX_OK && sample->dwLength == kPicture) ++pictures;
            decoder->ReleaseFrame(sample);
        }
        EXPECT_EQ(status, AVERROR_EOF);
        EXPECT_GE(pictures, 2 * 25);
        EXPECT_LE(pictures, 4 * 25);
    }
}

}  // namespace
}  // namespace network_test
