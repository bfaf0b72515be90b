// SPDX-License-Identifier: LGPL-2.1-or-later
#include "strv_test_support.h"

#include <gtest/gtest.h>

#include "access/ffmpeg_wrapper.h"

namespace access_test {

std::string StrvFileUrl(const std::string& path, int ioid) {
    return "strv://" + path + "?file=1&IOID=" + std::to_string(ioid);
}

pipora_stub::StreamSpec FileStream() {
    pipora_stub::StreamSpec spec;
    spec.serve_opened_file = true;
    return spec;
}

AVFormatContext* OpenProbed(const std::string& url) {
    AVFormatContext* ctx = nullptr;
    int open = CFFMPEGWrapper::TRY_av_open_input_file(&ctx, url.c_str(), nullptr, nullptr, nullptr);
    // EXPECT records a failure without leaving the function, and ASSERT cannot be used where a
    // value is returned, so each failure is also handled by hand.
    EXPECT_EQ(open, 0) << url;
    if (open != 0) {
        return nullptr;
    }
    int probe = CFFMPEGWrapper::TRY_av_find_stream_info(ctx, nullptr, nullptr);
    EXPECT_GE(probe, 0);
    if (probe < 0) {
        CFFMPEGWrapper::TRY_av_close_input_file(&ctx, nullptr);
    }
    return ctx;
}

}  // namespace access_test
