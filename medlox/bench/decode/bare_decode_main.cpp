// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-bare-decode [--libyuv-argb | --write-argb] FILE: decodes FILE's
// first video stream (its first audio stream when it has no video) with
// FFmpeg alone, one thread, nothing converted or written. decode_bench.py
// times it beside medlox-play.
//
// Two peers of an RGB32 output: --libyuv-argb converts every picture with
// libyuv's I420ToARGB, --write-argb only writes as many bytes (plain
// stores), each into one 64-byte aligned buffer kept from picture to
// picture, as Medlox's picture buffers are.

#include <emmintrin.h>
#include <libyuv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bare_decoder.h"

namespace {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The output buffer of one picture size, kept while the size stays.
class OutputBuffer {
public:
    uint8_t* For(size_t size) {
        if (size != size_) {
            block_.reset(static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) & ~size_t{63})));
            size_ = size;
        }
        return block_.get();
    }

private:
    std::unique_ptr<uint8_t, FreeDeleter> block_;
    size_t size_ = 0;
};

void WriteOnly(uint8_t* out, size_t size, int64_t frame) {
    const __m128i value = _mm_set1_epi32(static_cast<int>(frame));
    auto* blocks = reinterpret_cast<__m128i*>(out);
    for (size_t i = 0; i < size / 16; ++i) _mm_store_si128(blocks + i, value);
}

}  // namespace

int main(int argc, char** argv) {
    const bool libyuv = argc == 3 && std::strcmp(argv[1], "--libyuv-argb") == 0;
    const bool write = argc == 3 && std::strcmp(argv[1], "--write-argb") == 0;
    if (argc != 2 && !libyuv && !write) {
        std::fprintf(stderr, "usage: medlox-bare-decode [--libyuv-argb | --write-argb] FILE\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<bare::BareDecoder> decoder =
        bare::BareDecoder::Open(argv[argc - 1], nullptr, &error);
    if (!decoder || !decoder->Probe(&error)) {
        std::fprintf(stderr, "medlox-bare-decode: %s\n", error.c_str());
        return 1;
    }
    OutputBuffer output;
    int64_t pictures = 0;
    auto use = [&](const AVFrame& frame) {
        const size_t size = static_cast<size_t>(frame.width) * frame.height * 4;
        uint8_t* out = output.For(size);
        if (out == nullptr) return;
        if (libyuv) {
            libyuv::I420ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                               frame.data[2], frame.linesize[2], out, 4 * frame.width, frame.width,
                               frame.height);
        } else {
            WriteOnly(out, size, pictures);
        }
        ++pictures;
    };
    if (libyuv || write) {
        while (decoder->Next(use)) {
        }
    } else {
        while (decoder->Next()) {
        }
    }
    std::printf("%s frames: %lld\n", decoder->is_video() ? "video" : "audio",
                static_cast<long long>(decoder->frames()));
    return 0;
}
