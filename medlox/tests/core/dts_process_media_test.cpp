// SPDX-License-Identifier: LGPL-2.1-or-later
// The timestamp stage (CDTSProcess) through the decoder: picture times of
// variable-frame-rate media, slide shows and clips whose rate changes. The
// pictures the decoder still holds at the end of the source come out with
// their own times like all the others.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery_test_support.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

constexpr int64_t kMillisecond = 10000;

std::vector<int64_t> SlideShowTimes() {
    std::vector<int64_t> times;
    for (int n = 0; n < 10; ++n) times.push_back(n < 6 ? n * 400000 : 2000000 + (n - 5) * 10000000);
    return times;
}

std::vector<int64_t> RateChangeTimes() {
    std::vector<int64_t> times;
    for (int n = 0; n < 10; ++n) times.push_back(n * 400000);
    for (int n = 0; n < 20; ++n) times.push_back(4000000 + n * 200000);
    for (int n = 0; n < 10; ++n) times.push_back(8000000 + n * 400000);
    return times;
}

TEST(DtsProcessMediaTest, EveryPictureArrivesAtItsPresentationTime) {
    const struct {
        const char* name;
        std::string path;
        std::vector<int64_t> times;
    } cases[] = {
        {"mp4 slide show", SlideShow("mp4"), SlideShowTimes()},
        {"mkv slide show", SlideShow("mkv"), SlideShowTimes()},
        {"mp4 at 25, 50 and 25 per second", RateChanges("mp4"), RateChangeTimes()},
        {"ts at 25, 50 and 25 per second", RateChanges("ts"), RateChangeTimes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        const std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), 0);
        // As many pictures as FFmpeg decodes (the encoder may drop the very last).
        const size_t count = DecodeWithFFmpeg(c.path).size();
        ASSERT_GE(count, c.times.size() - 1);
        ASSERT_LE(count, c.times.size());
        ASSERT_EQ(video.size(), count);
        for (size_t k = 0; k < video.size(); ++k) {
            EXPECT_NEAR(video[k].stime, c.times[k], kMillisecond) << "picture " << k;
            // 1 ms is the duration made up for a picture without a time.
            EXPECT_NE(video[k].duration, kMillisecond) << "picture " << k;
            EXPECT_GE(video[k].duration, 0) << "picture " << k;
        }
    }
}

}  // namespace
