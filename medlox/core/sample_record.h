// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <memory>

// Gives a payload back to the guarded heap it was allocated from.
struct PayloadRelease {
    void operator()(uint8_t* data) const;
};
using SamplePayload = std::unique_ptr<uint8_t, PayloadRelease>;

// What the audio or the video path makes of its packets: one sample's
// payload and times. The frame loop alone turns it into the host's sample.
struct SampleRecord {
    SamplePayload data;  // from the guarded heap; the host's sample takes it over
    uint32_t length = 0;
    int64_t start = 0;     // 100 ns
    int64_t duration = 0;  // 100 ns
    bool key = false;      // a video key frame

    bool HasData() const { return length != 0 && data != nullptr; }
};
