// SPDX-License-Identifier: LGPL-2.1-or-later
// A strv stream whose stream library loses the network part-way: the host
// is told the stream failed, never that it ended; a clean end of the same
// stream stays the end.

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "delivery_test_support.h"
#include "network_test_support.h"
#include "pipora_control.h"
#include "strv_test_support.h"

namespace network_test {
namespace {

constexpr int kIoid = 27;

struct StrvCase {
    const char* name;
    int read_result;  // what IIOStream::Read returns once 10 pictures came
    int32_t status;   // how the play ends
};

void PrintTo(const StrvCase& c, std::ostream* os) { *os << c.name; }

const StrvCase kStrvCases[] = {
    {"lost", 5, AVERROR(EIO)},
    {"clean_end", 0, AVERROR_EOF},
};

class StrvStream : public testing::TestWithParam<StrvCase> {};

TEST_P(StrvStream, EndsAsTheLibrarySays) {
    const StrvCase& c = GetParam();
    HardLimit limit(std::chrono::seconds(30));
    InitFFMPEG();
    pipora_stub::Reset();
    pipora_stub::StreamSpec spec = access_test::FileStream();
    spec.streamed = true;
    spec.max_read = 1000;
    pipora_stub::AddStream(kIoid, spec);
    Decoder decoder = MakeDecoder(0);
    const std::string url = access_test::StrvFileUrl(MediaFolder() / "clip.ts", kIoid);
    PlayResult before = Play(decoder.get(), url, false, 10);
    ASSERT_EQ(before.status, MEDLOX_OK);
    spec.read_result = c.read_result;
    pipora_stub::UpdateStream(kIoid, spec);
    access_test::LogCapture log;
    int32_t status = MEDLOX_OK;
    int pictures = before.pictures;
    while (status == MEDLOX_OK) {
        MediaSample* sample = nullptr;
        status = decoder->GetNextFrame(&sample);
        if (status == MEDLOX_OK && sample->dwLength == 160 * 120 * 3 / 2) ++pictures;
        decoder->ReleaseFrame(sample);
    }
    EXPECT_EQ(status, c.status);
    if (c.read_result != 0) {
        EXPECT_LT(pictures, kClipPictures);
        EXPECT_TRUE(delivery_test::Logged(log.Texts(), "strv_read: Read Failed! nRet = 5\n"));
    } else {
        EXPECT_EQ(pictures, kClipPictures);
    }
}

INSTANTIATE_TEST_SUITE_P(Strv, StrvStream, testing::ValuesIn(kStrvCases), CaseName());

}  // namespace
}  // namespace network_test
