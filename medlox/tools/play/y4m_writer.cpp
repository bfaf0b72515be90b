// SPDX-License-Identifier: LGPL-2.1-or-later
#include "y4m_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kMillisecond = 10000;
// Pictures held back to measure the frame rate: over 11 steps the rounding
// of millisecond times shrinks below 0.2 ms a step.
constexpr size_t kRatePictures = 12;

struct FrameRate {
    int64_t num;
    int64_t den;
};

// The rate of a step between pictures (100 ns): a whole, NTSC (N * 1000/1001)
// or half rate whose step is within tolerance of it, else the rate to a
// thousandth of a frame per second.
FrameRate RateOfStep(double step, double tolerance) {
    double fps = kTicksPerSecond / step;
    const FrameRate candidates[] = {{std::max<int64_t>(1, std::llround(fps)), 1},
                                    {std::max<int64_t>(1, std::llround(fps * 1.001)) * 1000, 1001},
                                    {std::max<int64_t>(1, std::llround(fps * 2)), 2}};
    for (const FrameRate& rate : candidates) {
        if (std::abs(static_cast<double>(kTicksPerSecond) * rate.den / rate.num - step) <=
            tolerance) {
            return rate;
        }
    }
    int64_t thousandths = std::max<int64_t>(1, std::llround(fps * 1000));
    int64_t divisor = std::gcd(thousandths, int64_t{1000});
    return {thousandths / divisor, 1000 / divisor};
}

// The usual step between the pictures' times, as a rate. A first picture's
// duration may be 0 (FLV, ASF) or odd, and pictures may come out of the
// order of their times, so the median step of the sorted times decides; the
// mean of the steps near it evens out rounded times (33, 34, 33 ms).
// Pictures before the first sound are timed from another origin than the
// later ones (the sound's first time lowers it): the steps are measured on
// each side of that break, never across it.
void AddSteps(std::vector<int64_t> times, std::vector<int64_t>* steps) {
    std::sort(times.begin(), times.end());
    for (size_t i = 1; i < times.size(); ++i) {
        // Unsigned: broken times can lie further apart than int64 holds.
        uint64_t step = static_cast<uint64_t>(times[i]) - static_cast<uint64_t>(times[i - 1]);
        if (step > 0 && step <= INT64_MAX) {
            steps->push_back(static_cast<int64_t>(step));
        }
    }
}

FrameRate MeasureRate(const std::vector<int64_t>& times, size_t sound_break,
                      int64_t first_duration) {
    std::vector<int64_t> steps;
    const auto split =
        times.begin() + static_cast<std::ptrdiff_t>(std::min(sound_break, times.size()));
    AddSteps(std::vector<int64_t>(times.begin(), split), &steps);
    AddSteps(std::vector<int64_t>(split, times.end()), &steps);
    if (steps.empty() && first_duration > 0) {
        // One picture, or all at one time: its duration is all there is.
        steps.push_back(first_duration);
    }
    if (steps.empty()) {
        return {25, 1};
    }
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    int64_t median = sorted[sorted.size() / 2];
    double sum = 0;
    int count = 0;
    int64_t shortest = median;
    int64_t longest = median;
    bool whole_milliseconds = true;
    for (int64_t step : steps) {
        if (std::llabs(step - median) <= median / 4) {
            sum += static_cast<double>(step);
            ++count;
            shortest = std::min(shortest, step);
            longest = std::max(longest, step);
            whole_milliseconds = whole_milliseconds && step % kMillisecond == 0;
        }
    }
    // Each time is off by under a tick plus the rounding of the container's
    // time base: up to a millisecond where it counts milliseconds (FLV, ASF,
    // Matroska), and at least as much as the steps differ. The mean step
    // over a run is off by twice that, divided by the number of steps.
    int64_t rounding = std::max(longest - shortest, whole_milliseconds ? kMillisecond : 0);
    double tolerance = 2.0 * static_cast<double>(rounding + 1) / count;
    return RateOfStep(sum / count, tolerance);
}

}  // namespace

Y4mWriter::Y4mWriter(const std::string& path, int width, int height, int sar_num, int sar_den)
    : file_(path),
      width_(width),
      height_(height),
      sar_num_(sar_num > 0 && sar_den > 0 ? sar_num : 1),
      sar_den_(sar_num > 0 && sar_den > 0 ? sar_den : 1) {}

void Y4mWriter::Write(const uint8_t* yv12, int64_t time, int64_t duration) {
    if (header_written_) {
        WritePicture(yv12);
        return;
    }
    if (held_.empty()) {
        first_duration_ = duration;
    }
    size_t bytes = static_cast<size_t>(width_) * height_ + 2 * ChromaBytes();
    held_.emplace_back(yv12, yv12 + bytes);
    held_times_.push_back(time);
    if (held_.size() == kRatePictures) {
        WriteHeldPictures();
    }
}

void Y4mWriter::NoteSound() {
    if (!sound_seen_) {
        sound_seen_ = true;
        sound_break_ = held_times_.size();
    }
}

void Y4mWriter::Finish() {
    if (!header_written_) {
        WriteHeldPictures();
    }
    file_.Close();
}

void Y4mWriter::WriteHeldPictures() {
    FrameRate rate = MeasureRate(held_times_, sound_break_, first_duration_);
    file_.WriteText("YUV4MPEG2 W" + std::to_string(width_) + " H" + std::to_string(height_) + " F" +
                    std::to_string(rate.num) + ":" + std::to_string(rate.den) + " Ip A" +
                    std::to_string(sar_num_) + ":" + std::to_string(sar_den_) + " C420jpeg\n");
    header_written_ = true;
    for (const std::vector<uint8_t>& picture : held_) {
        WritePicture(picture.data());
    }
    held_ = {};
    held_times_ = {};
}

// An odd size's chroma planes cover its last column and row.
size_t Y4mWriter::ChromaBytes() const {
    return static_cast<size_t>((width_ + 1) / 2) * static_cast<size_t>((height_ + 1) / 2);
}

void Y4mWriter::WritePicture(const uint8_t* yv12) {
    size_t luma = static_cast<size_t>(width_) * height_;
    size_t chroma = ChromaBytes();
    const uint8_t* v = yv12 + luma;
    const uint8_t* u = v + chroma;
    file_.WriteText("FRAME\n");
    file_.Write(yv12, luma);
    file_.Write(u, chroma);
    file_.Write(v, chroma);
    ++pictures_written_;
}
