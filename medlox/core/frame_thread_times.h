// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <deque>

// With one thread a picture takes the dts and duration of the packet whose
// decode gave it out. FFmpeg's frame threads (and decoders with threads of
// their own, such as libdav1d) give that picture out some packets later,
// marked with the dts of the packet that gave it (AVFrame.pkt_dts); this
// keeps the times of the packets sent until their pictures come out, so
// that pictures get the same times on any number of threads.
class FrameThreadTimes {
public:
    struct Times {
        int64_t dts;
        int64_t duration;
        bool from_packet;  // false: no packet sent has the picture's dts
    };

    // A packet went into the decoder.
    void Sent(int64_t dts, int64_t duration);
    // The times of the oldest packet sent with this dts; the packets sent
    // before it gave no picture and are forgotten. A dts no packet sent
    // has (the pictures drained at the end) gives {dts, 0, false}.
    Times TakeFor(int64_t picture_dts);
    // After a flush: what was sent gives no picture any more.
    void Clear() { sent_.clear(); }

private:
    std::deque<Times> sent_;
};
