// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The PCM samples as a WAV file: 16-bit little-endian PCM. The RIFF and
// data sizes are written when the file is finished.

#include <cstdint>
#include <string>

#include "output_file.h"

class WavWriter {
public:
    WavWriter(const std::string& path, int channels, int sample_rate);

    void Write(const uint8_t* pcm, size_t size);
    // Writes the sizes into the header and closes the file.
    void Finish();

    uint64_t data_bytes() const { return data_bytes_; }

private:
    void WriteHeader(uint32_t data_size);

    OutputFile file_;
    int channels_;
    int sample_rate_;
    uint64_t data_bytes_ = 0;
};
