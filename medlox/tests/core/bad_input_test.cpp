// SPDX-License-Identifier: LGPL-2.1-or-later
// Sources a host may be handed that are broken, not media, out of reach or
// unknown to the stream library: each ends in its status code with its log
// line, hands every stream object back, and leaves the process and the next
// decoder working.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "access_test_support.h"
#include "delivery_test_support.h"
#include "pipora_control.h"
#include "strv_test_support.h"
#include "temp_dir.h"

namespace {

using namespace delivery_test;

// The IOID under which the stand-in stream library serves the good file.
constexpr int kGoodIoid = 1;

// Opens, probes, describes and reads a source to its end as a host would.
// Returns the status that ended it: the first failing step, or the read
// that ended the samples (AVERROR_EOF for a source that plays to its end).
int32_t PlayThrough(const std::string& url, size_t* samples) {
    *samples = 0;
    IStrovaDecoder* raw = nullptr;
    if (CreateDecoder(&raw) != MEDLOX_OK) return MEDLOX_E_OUT_OF_MEMORY;
    DecoderPtr decoder(raw);
    int32_t status = decoder->OpenUrl(url.c_str(), false);
    if (status != MEDLOX_OK) return status;
    int32_t count = 0;
    status = decoder->GetStreamCount(&count);
    if (status != MEDLOX_OK) return status;
    for (int32_t n = 0; n < count; ++n) {
        StreamInfo info = {};
        status = decoder->GetStreamInfo(n, &info);
        if (status != MEDLOX_OK) return status;
    }
    const std::vector<Record> records = ReadToEnd(decoder.get());
    *samples = records.size() - 1;
    return records.back().status;
}

// Takes the file permission override (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
// out of the calling thread's effective set for its lifetime, so that a mode
// of 000 keeps root out too. Capabilities belong to a thread; the decoder
// opens its source on the caller's. Without those capabilities (not root)
// there is nothing to take.
class ScopedNoPermissionOverride {
public:
    ScopedNoPermissionOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ScopedNoPermissionOverride() {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }
    ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
    ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// A TCP port of this machine that nothing listens on: bound, then closed.
int ClosedPort() {
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 9;  // discard: closed on any machine that runs tests
    if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(socket_fd);
    return port;
}

// Where a cut is made, counted from the start or back from the end.
struct Cut {
    const char* what;
    int64_t bytes;  // negative: that many bytes off the end
};
constexpr Cut kInHeader = {"in its header", 24};
constexpr Cut kHalfway = {"halfway", 0};
constexpr Cut kNearEnd = {"near its end", -40};

std::string CutFile(const test_support::TempDir& dir, const std::string& source, const Cut& cut) {
    const std::string whole = test_support::ReadFile(source);
    const size_t keep = cut.bytes > 0   ? static_cast<size_t>(cut.bytes)
                        : cut.bytes < 0 ? whole.size() - static_cast<size_t>(-cut.bytes)
                                        : whole.size() / 2;
    const std::string path =
        dir / ("cut-" + std::to_string(keep) + source.substr(source.rfind('.')));
    test_support::WriteFile(path, whole.substr(0, keep));
    return path;
}

// A copy with 64 bytes changed past the first kilobyte (the headers stay whole).
std::string DamagedFile(const test_support::TempDir& dir, const std::string& source) {
    std::mt19937 random(11);
    std::string bytes = test_support::ReadFile(source);
    for (int i = 0; i < 64; ++i) {
        bytes[1024 + random() % (bytes.size() - 1024)] = static_cast<char>(random());
    }
    const std::string path = dir / ("damaged" + source.substr(source.rfind('.')));
    test_support::WriteFile(path, bytes);
    return path;
}

std::string OpenFailedLine(int32_t status) {
    return "CMedlox::OpenUrl(): Open Input File Failed nRet = " + std::to_string(status) +
           "! IOID[0]\r\n";
}
const std::string kStreamInfoLine = "CMedlox::GetStreamCount(): Stream Info Invalid! IOID[0]\r\n";
const std::string kEndLine = "Read Frame Failed! nRet: " + std::to_string(AVERROR_EOF) + "\r\n";
std::string NoStreamLine(int ioid) {
    return "strv_open: GetStream IO Failed!{IOID=" + std::to_string(static_cast<unsigned>(ioid)) +
           "}\n";
}

class BadInputTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitFFMPEG(); }
    void SetUp() override {
        pipora_stub::Reset();
        pipora_stub::AddStream(kGoodIoid, access_test::FileStream());
    }

    // After a bad source the next decoder plays the good file whole, from
    // its path and through the stream library.
    static void ExpectNextDecoderWorks() {
        for (const std::string& url : {AvAvi(), access_test::StrvFileUrl(AvAvi(), kGoodIoid)}) {
            size_t samples = 0;
            EXPECT_EQ(PlayThrough(url, &samples), AVERROR_EOF) << url;
            EXPECT_EQ(samples, static_cast<size_t>(kAvPictures + kAvAudioFrames / 800)) << url;
        }
        EXPECT_EQ(pipora_stub::GetCounts().outstanding, 0);
    }
};

TEST_F(BadInputTest, EachEndsInItsStatusAndLogLineAndTheNextDecoderWorks) {
    test_support::TempDir dir;
    test_support::WriteFile(dir / "empty.mp4", "");
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    test_support::WriteFile(dir / "noise.mkv", noise);
    test_support::MakeDirs(dir / "folder.avi");
    test_support::WriteFile(dir / "locked.avi", test_support::ReadFile(AvAvi()));
    ASSERT_EQ(chmod((dir / "locked.avi").c_str(), 0), 0);
    const std::string avi = AvAvi();
    const std::string mp4 = BFramesMp4();
    const std::string mkv = TracksMkv();
    const std::string huge_ioid = "99999999999999999999";
    using access_test::StrvFileUrl;
    const std::string strv_avi = "strv://" + avi + "?file=1";

    const struct {
        std::string name;
        std::string url;
        int32_t status;    // what ended the play: a failed step, or AVERROR_EOF
        std::string line;  // logged at the error level
        bool unreadable = false;
    } cases[] = {
        {"zero-length file", dir / "empty.mp4", AVERROR_INVALIDDATA,
         OpenFailedLine(AVERROR_INVALIDDATA)},
        {"random bytes with a media extension", dir / "noise.mkv", AVERROR_INVALIDDATA,
         OpenFailedLine(AVERROR_INVALIDDATA)},
        {"a directory", dir / "folder.avi", AVERROR(EISDIR), OpenFailedLine(AVERROR(EISDIR))},
        {"a missing file", dir / "missing.mp4", AVERROR(ENOENT), OpenFailedLine(AVERROR(ENOENT))},
        {"a file nobody may read", dir / "locked.avi", AVERROR(EACCES),
         OpenFailedLine(AVERROR(EACCES)), true},
        {"a closed port", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/clip.mp4",
         AVERROR(ECONNREFUSED), OpenFailedLine(AVERROR(ECONNREFUSED))},
        {"avi cut in its header", CutFile(dir, avi, kInHeader), AVERROR_INVALIDDATA,
         OpenFailedLine(AVERROR_INVALIDDATA)},
        {"avi cut halfway", CutFile(dir, avi, kHalfway), AVERROR_EOF, kEndLine},
        {"avi cut near its end", CutFile(dir, avi, kNearEnd), AVERROR_EOF, kEndLine},
        {"mp4 cut in its header", CutFile(dir, mp4, kInHeader), AVERROR_INVALIDDATA,
         OpenFailedLine(AVERROR_INVALIDDATA)},
        {"mp4 cut halfway", CutFile(dir, mp4, kHalfway), AVERROR_INVALIDDATA,
         OpenFailedLine(AVERROR_INVALIDDATA)},
        // Its index is at the end, but the last 40 bytes are only metadata.
        {"mp4 cut near its end", CutFile(dir, mp4, kNearEnd), AVERROR_EOF, kEndLine},
        {"mkv cut in its header", CutFile(dir, mkv, kInHeader), AVERROR_INVALIDDATA,
         OpenFailedLine(AVERROR_INVALIDDATA)},
        {"mkv cut halfway", CutFile(dir, mkv, kHalfway), AVERROR_EOF, kEndLine},
        {"mkv cut near its end", CutFile(dir, mkv, kNearEnd), AVERROR_EOF, kEndLine},
        {"mp4 with bytes changed after its header", DamagedFile(dir, mp4), AVERROR_EOF, kEndLine},
        {"mkv with bytes changed after its header", DamagedFile(dir, mkv), AVERROR_EOF, kEndLine},
        {"strv, an IOID not registered", StrvFileUrl(avi, 2), MEDLOX_E_STRV_NO_STREAM,
         NoStreamLine(2)},
        {"strv, a negative IOID", strv_avi + "&IOID=-5", MEDLOX_E_STRV_NO_STREAM, NoStreamLine(-5)},
        {"strv, an IOID that is no number", strv_avi + "&IOID=first", MEDLOX_E_STRV_NO_STREAM,
         NoStreamLine(0)},
        // Read as atoi reads it, whatever the C runtime makes of the overflow.
        {"strv, an IOID too large for an int", strv_avi + "&IOID=" + huge_ioid,
         MEDLOX_E_STRV_NO_STREAM, NoStreamLine(std::atoi(huge_ioid.c_str()))},
        {"strv, an empty IOID", strv_avi + "&IOID=", MEDLOX_E_STRV_NO_STREAM, NoStreamLine(0)},
        {"strv, no IOID at all", strv_avi, MEDLOX_E_STRV_INVALID_URL,
         "strv_open: Invalid STRV Url{" + strv_avi + "}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        access_test::LogCapture log;
        std::optional<ScopedNoPermissionOverride> no_override;
        if (c.unreadable) {
            no_override.emplace();
            if (const int probe = open(c.url.c_str(), O_RDONLY); probe >= 0) {
                close(probe);
                // Neither the mode nor the capabilities keep this process out.
                std::cout << "[  SKIPPED ] " << c.name
                          << ": the file stays readable to this process\n";
                continue;
            }
        }
        size_t samples = 0;
        const int32_t status = PlayThrough(c.url, &samples);
        no_override.reset();
        EXPECT_EQ(status, c.status);
        if (c.status == AVERROR_EOF) {
            EXPECT_GT(samples, 0u) << "opened but gave nothing";
        }
        bool logged = false;
        for (const access_test::LogEntry& entry : log.Entries()) {
            logged = logged || (entry.level == "ERROR  " && entry.text == c.line);
        }
        EXPECT_TRUE(logged) << "no error line " << testing::PrintToString(c.line);
        ExpectNextDecoderWorks();
    }
}

}  // namespace
