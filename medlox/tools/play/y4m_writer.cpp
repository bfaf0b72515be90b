#include "y4m_writer.h"

#include <numeric>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

Y4mWriter::Y4mWriter(const std::string& path, int width, int height) : file_(path), width_(width), height_(height) {}

void Y4mWriter::Write(const uint8_t* yv12, int64_t duration_100ns) {
    if (!header_written_) {
        WriteHeader(duration_100ns);
    }
    size_t luma = static_cast<size_t>(width_) * height_;
    size_t chroma = luma / 4;
    const uint8_t* v = yv12 + luma;
    const uint8_t* u = v + chroma;
    file_.WriteText("FRAME\n");
    file_.Write(yv12, luma);
    file_.Write(u, chroma);
    file_.Write(v, chroma);
}

void Y4mWriter::Finish() {
    if (!header_written_) {
        WriteHeader(0);
    }
    file_.Close();
}

void Y4mWriter::WriteHeader(int64_t duration_100ns) {
    // Frames per second = 10^7 / duration, as an exact fraction; 25 when the
    // picture has no duration.
    int64_t rate_num = 25;
    int64_t rate_den = 1;
    if (duration_100ns > 0) {
        int64_t divisor = std::gcd(kTicksPerSecond, duration_100ns);
        rate_num = kTicksPerSecond / divisor;
        rate_den = duration_100ns / divisor;
    }
    file_.WriteText("YUV4MPEG2 W" + std::to_string(width_) + " H" + std::to_string(height_) + " F" +
                    std::to_string(rate_num) + ":" + std::to_string(rate_den) + " Ip A1:1 C420jpeg\n");
    header_written_ = true;
}
