// SPDX-License-Identifier: LGPL-2.1-or-later
// A host's way out: a decoder deleted from another thread while one of its
// calls waits for a silent server. The call must leave within about a
// second and the delete must finish after it, with nothing freed while the
// call still used it (this program also runs under the address and thread
// sanitizers). A seek from another thread waits at most for the network
// timeout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

#include "network_test_support.h"
#include "pipora_control.h"
#include "strv_test_support.h"

namespace network_test {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// Long enough that only the delete can end the wait.
constexpr int kLongTimeout = 60;
// How long the other thread lets the call wait before it deletes.
constexpr auto kWaitBeforeDelete = std::chrono::milliseconds(1500);

struct DeleteCase {
    const char* name;
    std::string (*url)(const Server&);
    Stage blocked;  // the call that waits when the delete comes
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

const DeleteCase kDeleteCases[] = {
    {"OpenUrl", [](const Server& s) { return s.SilentUrl("http", "/clip.ts"); }, Stage::kOpen},
    {"GetStreamCount", [](const Server& s) { return s.Url("/stall-body/clip.ts?at=6000"); },
     Stage::kProbe},
    // No length and no ranges: the probe does not look at the end.
    {"GetNextFrame", [](const Server& s) { return s.Url("/live-stall/long.ts"); }, Stage::kRead},
};

class DeleteDuringCall : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteDuringCall, TheCallLeavesAndTheDeleteFinishes) {
    const DeleteCase& c = GetParam();
    HardLimit limit(seconds(30));
    Server server;
    IStrovaDecoder* decoder = MakeDecoder(kLongTimeout).release();
    const std::string url = c.url(server);

    if (c.blocked != Stage::kOpen) {
        ASSERT_EQ(decoder->OpenUrl(url.c_str(), false), MEDLOX_OK);
    }
    if (c.blocked == Stage::kRead) {
        int32_t count = 0;
        ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    }
    std::atomic<bool> returned{false};
    int32_t status = 0;
    MediaSample* cut_short = reinterpret_cast<MediaSample*>(&status);  // must come back null
    steady_clock::time_point left;
    std::thread caller([&] {
        switch (c.blocked) {
            case Stage::kOpen:
                status = decoder->OpenUrl(url.c_str(), false);
                break;
            case Stage::kProbe: {
                int32_t count = 0;
                status = decoder->GetStreamCount(&count);
                break;
            }
            case Stage::kRead:
                // Samples come until the data stops; the call that waits then
                // is the one the delete cuts short.
                for (;;) {
                    MediaSample* sample = nullptr;
                    status = decoder->GetNextFrame(&sample);
                    if (status != MEDLOX_OK) {
                        cut_short = sample;
                        break;
                    }
                    decoder->ReleaseFrame(sample);
                }
                break;
        }
        left = steady_clock::now();
        returned = true;
    });
    std::this_thread::sleep_for(kWaitBeforeDelete);
    // Checked once the caller is joined: a call that did not wait is one
    // failed case, not a thread left running at the end of the test.
    const bool waited = !returned;
    const auto deleting = steady_clock::now();
    delete decoder;
    const double delete_seconds = SecondsSince(deleting);
    caller.join();
    ASSERT_TRUE(waited) << "the call did not wait for the server";
    const double leave_seconds = std::chrono::duration<double>(left - deleting).count();
    std::printf("delete during %s: the call left after %.3f s with %d, the delete took %.3f s\n",
                c.name, leave_seconds, status, delete_seconds);
    EXPECT_EQ(status, AVERROR_EXIT);
    EXPECT_LT(leave_seconds, 1.0);
    EXPECT_LT(delete_seconds, 1.5);
    if (c.blocked == Stage::kRead) {
        EXPECT_EQ(cut_short, nullptr) << "a record that no decoder can take back";
    }
}

INSTANTIATE_TEST_SUITE_P(Blocked, DeleteDuringCall, testing::ValuesIn(kDeleteCases), CaseName());

// A strv stream whose library is slow: a Read inside the library cannot be
// cut short, but no further Read is made once the delete has come.
TEST(DeleteDuringStrvRead, WaitsForOneLibraryReadAtMost) {
    constexpr int kIoid = 28;
    constexpr int kReadMs = 300;
    HardLimit limit(seconds(30));
    InitFFMPEG();
    pipora_stub::Reset();
    pipora_stub::StreamSpec spec = access_test::FileStream();
    spec.streamed = true;
    pipora_stub::AddStream(kIoid, spec);
    IStrovaDecoder* decoder = MakeDecoder(0).release();
    const std::string url = access_test::StrvFileUrl(MediaFolder() / "long.ts", kIoid);
    ASSERT_EQ(decoder->OpenUrl(url.c_str(), false), MEDLOX_OK);
    int32_t count = 0;
    ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    // From here each Read brings 100 bytes in 0.3 s: a picture takes seconds.
    spec.max_read = 100;
    spec.read_delay_ms = kReadMs;
    pipora_stub::UpdateStream(kIoid, spec);
    int32_t status = 0;
    steady_clock::time_point left;
    std::thread caller([&] {
        for (;;) {
            MediaSample* sample = nullptr;
            status = decoder->GetNextFrame(&sample);
            if (status != MEDLOX_OK) break;
            decoder->ReleaseFrame(sample);
        }
        left = steady_clock::now();
    });
    std::this_thread::sleep_for(kWaitBeforeDelete);
    const auto deleting = steady_clock::now();
    delete decoder;
    const double delete_seconds = SecondsSince(deleting);
    caller.join();
    const double leave_seconds = std::chrono::duration<double>(left - deleting).count();
    std::printf(
        "delete during a slow strv read: the call left after %.3f s with %d, the delete "
        "took %.3f s\n",
        leave_seconds, status, delete_seconds);
    EXPECT_EQ(status, AVERROR_EXIT);
    EXPECT_LT(leave_seconds, kReadMs / 1000.0 + 0.5);
    EXPECT_EQ(pipora_stub::GetCounts().outstanding, 0);
}

// StreamSeek from another thread waits for the lock the stalled read holds,
// but no longer than the network timeout lets that read wait.
TEST(SeekDuringStall, WaitsOnlyUntilTheNetworkTimeoutEnds) {
    HardLimit limit(seconds(30));
    Server server;
    Decoder decoder = MakeDecoder(2);
    const std::string url = server.Url("/live-stall/long.ts");
    ASSERT_EQ(decoder->OpenUrl(url.c_str(), false), MEDLOX_OK);
    int32_t count = 0;
    ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    std::atomic<bool> stalled_read_done{false};
    int32_t status = 0;
    std::thread reader([&] {
        // The seek can come between the stalled call and the one that
        // reports the timeout; this source cannot seek, and reads on.
        for (;;) {
            MediaSample* sample = nullptr;
            status = decoder->GetNextFrame(&sample);
            decoder->ReleaseFrame(sample);
            if (status != MEDLOX_OK && status != MEDLOX_E_SEEK_FAILED) break;
        }
        stalled_read_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto seeking = steady_clock::now();
    decoder->StreamSeek(0, 0);
    const double seek_seconds = SecondsSince(seeking);
    reader.join();
    std::printf("StreamSeek during a stall returned after %.3f s; the read ended with %d\n",
                seek_seconds, status);
    EXPECT_LT(seek_seconds, 2 * 1.25 + 1);
    EXPECT_EQ(status, MEDLOX_E_NETWORK_TIMEOUT);
}

}  // namespace
}  // namespace network_test
