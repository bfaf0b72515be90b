// SPDX-License-Identifier: LGPL-2.1-or-later
#include "wav_writer.h"

#include <algorithm>

namespace {

// Writes PCM samples behind a 44-byte WAV header that is written twice: with sizes of 0 at
// construction, to reserve its place, and with the real sizes in Finish. Write appends samples and
// counts their bytes, and Finish needs that count. Finish closes the file, so it has to be the
// last call.
constexpr uint32_t kHeaderSize = 44;
constexpr uint16_t kBitsPerSample = 16;

void PutU16(uint8_t* at, uint32_t value) {
    // Shifting puts the low byte first whatever the machine's byte order.
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int channels, int sample_rate)
    : file_(path), channels_(channels), sample_rate_(sample_rate) {
    // Sizes of 0 until Finish knows them.
    WriteHeader(0);
}

void WavWriter::Write(const uint8_t* pcm, size_t size) {
    file_.Write(pcm, size);
    data_bytes_ += size;
}

void WavWriter::Finish() {
    // A RIFF size is 32 bits; longer recordings keep the largest size it holds.
    uint64_t limit = UINT32_MAX - (kHeaderSize - 8);
    // The new header has the same length as the first, so it replaces exactly that and leaves the
    // samples untouched.
    file_.SeekTo(0);
    WriteHeader(static_cast<uint32_t>(std::min(data_bytes_, limit)));
    file_.Close();
}

void WavWriter::WriteHeader(uint32_t data_size) {
    // Bytes of one sample across all channels: stereo gives 4, and at 48000 Hz a byte rate of
    // 192000.
    uint32_t block_align = static_cast<uint32_t>(channels_) * kBitsPerSample / 8;
    uint8_t header[kHeaderSize] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                   'f', 'm', 't', ' ', 0, 0, 0, 0, 0,   0,   0,   0};
    // The RIFF size leaves out its own first 8 bytes: 36 plus the data. The limit in Finish keeps
    // this sum within 32 bits.
    PutU32(header + 4, kHeaderSize - 8 + data_size);
    PutU32(header + 16, 16);  // fmt chunk size
    PutU16(header + 20, 1);   // integer PCM
    PutU16(header + 22, static_cast<uint32_t>(channels_));
    PutU32(header + 24, static_cast<uint32_t>(sample_rate_));
    PutU32(header + 28, static_cast<uint32_t>(sample_rate_) * block_align);
    PutU16(header + 32, block_align);
    PutU16(header + 34, kBitsPerSample);
    std::copy_n("data", 4, header + 36);
    PutU32(header + 40, data_size);
    file_.Write(header, sizeof header);
}
