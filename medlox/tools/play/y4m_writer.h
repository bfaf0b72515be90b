#pragma once

// YV12 pictures as a YUV4MPEG2 file (4:2:0, planes in the order Y, U, V).
// The frame rate comes from the first picture's duration.

#include <cstdint>
#include <string>

#include "output_file.h"

class Y4mWriter {
public:
    // Even width and height only: the YV12 chroma planes are W/2 x H/2.
    Y4mWriter(const std::string& path, int width, int height);

    // One YV12 picture: Y (W*H bytes), then V, then U (W*H/4 bytes each).
    void Write(const uint8_t* yv12, int64_t duration_100ns);
    void Finish();

private:
    void WriteHeader(int64_t duration_100ns);

    OutputFile file_;
    int width_;
    int height_;
    bool header_written_ = false;
};
