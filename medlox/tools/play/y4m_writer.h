// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// YV12 pictures as a YUV4MPEG2 file (4:2:0, planes in the order Y, U, V).
// The header's frame rate is measured on the first pictures, which are held
// back until it is known.

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"

class Y4mWriter {
public:
    // Even width and height only: the YV12 chroma planes are W/2 x H/2.
    // The pixel aspect goes into the header (1:1 when not positive).
    Y4mWriter(const std::string& path, int width, int height, int sar_num = 1, int sar_den = 1);

    // One YV12 picture: Y (W*H bytes), then V, then U (W*H/4 bytes each),
    // with its sample time and duration in 100 ns.
    void Write(const uint8_t* yv12, int64_t time, int64_t duration);
    // A sound sample arrived. The first one moves the origin of the times
    // that follow, so the rate is not measured across it.
    void NoteSound();
    // Writes the pictures still held back and closes the file.
    void Finish();

    // Pictures in the file so far, not counting those held back.
    int64_t pictures_written() const { return pictures_written_; }

private:
    void WriteHeldPictures();
    void WritePicture(const uint8_t* yv12);
    size_t ChromaBytes() const;

    OutputFile file_;
    int width_;
    int height_;
    int sar_num_;
    int sar_den_;
    bool header_written_ = false;
    std::vector<std::vector<uint8_t>> held_;  // pictures before the header
    std::vector<int64_t> held_times_;
    int64_t first_duration_ = 0;
    bool sound_seen_ = false;
    size_t sound_break_ = 0;  // held pictures before the first sound
    int64_t pictures_written_ = 0;
};
