// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-play's one check of what GetNextFrame gives, shared by the file
// outputs and the window's reader.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cstdint>

#include "next_frame.h"

namespace {

// Each row builds one possible result of a read, a status with or without a record, and passes it
// through CheckNextFrame together with the expected picture size of 100 bytes.
TEST(CheckNextFrame, SortsEachResult) {
    // A source with video as stream 0 and audio as stream 1; a picture has
    // 100 bytes.
    Source source;
    source.video_number = 0;
    source.audio_number = 1;
    Source sound_only;
    // Sound is stream 0 here, so a check that took stream 0 for video would fail on this source.
    sound_only.audio_number = 0;
    // As long as the largest length in the table, so no record claims more bytes than it points
    // at.
    uint8_t bytes[100] = {};
    struct Case {
        const char* what;
        const Source& source;
        int32_t status;
        // False passes a null sample, as when a read gives no record.
        bool record;
        uint16_t stream;
        uint32_t length;
        bool data;
        NextFrame::Outcome outcome;
        // Compared for kSample rows alone; in the other rows the value has no effect.
        bool video;
    };
    // The status is judged before the record. The end arrives with a record of stream 0 without
    // bytes, yet counts as kEnd and not as kNoData. With a good status the record is checked: an
    // empty sound is still a sample, while a picture needs its bytes and exactly the expected
    // size, so 99 instead of 100 is refused.
    const Case cases[] = {
        {"a picture", source, MEDLOX_OK, true, 0, 100, true, NextFrame::kSample, true},
        {"a sound", source, MEDLOX_OK, true, 1, 40, true, NextFrame::kSample, false},
        {"an empty sound", source, MEDLOX_OK, true, 1, 0, false, NextFrame::kSample, false},
        {"a sound of a source without video", sound_only, MEDLOX_OK, true, 0, 40, true,
         NextFrame::kSample, false},
        {"the end, with its record", source, AVERROR_EOF, true, 0, 0, false, NextFrame::kEnd, true},
        {"a failed seek", source, MEDLOX_E_SEEK_FAILED, false, 0, 0, false, NextFrame::kSeekFailed,
         false},
        {"a silent network", source, MEDLOX_E_NETWORK_TIMEOUT, false, 0, 0, false,
         NextFrame::kNetworkTimeout, false},
        {"a read error, with its record", source, AVERROR(EIO), true, 0, 0, false,
         NextFrame::kFailed, true},
        {"no memory", source, MEDLOX_E_OUT_OF_MEMORY, false, 0, 0, false, NextFrame::kFailed,
         false},
        {"success without a record", source, MEDLOX_OK, false, 0, 0, false, NextFrame::kNoSample,
         false},
        {"a picture without its bytes", source, MEDLOX_OK, true, 0, 100, false, NextFrame::kNoData,
         true},
        {"a stream the source does not have", source, MEDLOX_OK, true, 2, 40, true,
         NextFrame::kUnknownStream, false},
        {"a picture of another size", source, MEDLOX_OK, true, 0, 99, true,
         NextFrame::kWrongPictureSize, true},
        {"stream 1 of a source with one component", sound_only, MEDLOX_OK, true, 1, 40, true,
         NextFrame::kUnknownStream, false},
    };
    for (const Case& c : cases) {
        MediaSample record = {};
        record.wStreamNum = c.stream;
        record.dwLength = c.length;
        record.pData = c.data ? bytes : nullptr;
        NextFrame frame =
            CheckNextFrame(c.status, SamplePtr(c.record ? &record : nullptr), c.source, 100);
        EXPECT_EQ(frame.outcome, c.outcome) << c.what;
        EXPECT_EQ(frame.status, c.status) << c.what;
        // The record stays with the frame for every outcome, also for a refused one such as
        // kWrongPictureSize, so whoever holds the frame also holds the sample.
        EXPECT_EQ(frame.sample.get(), c.record ? &record : nullptr) << c.what;
        if (c.outcome == NextFrame::kSample) {
            EXPECT_EQ(frame.video, c.video) << c.what;
        }
        // The record is the test's own: nothing to give back.
        (void)frame.sample.release();
    }
}

}  // namespace
