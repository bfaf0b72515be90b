// medlox-bare-decode FILE: decodes FILE's first video stream (its first
// audio stream when it has no video) with FFmpeg alone, one thread, nothing
// converted or written. decode_bench.py times it beside medlox-play.

#include <cstdio>
#include <string>

#include "bare_decoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: medlox-bare-decode FILE\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<bare::BareDecoder> decoder = bare::BareDecoder::Open(argv[1], nullptr, &error);
    if (!decoder || !decoder->Probe(&error)) {
        std::fprintf(stderr, "medlox-bare-decode: %s\n", error.c_str());
        return 1;
    }
    while (decoder->Next()) {
    }
    std::printf("%s frames: %lld\n", decoder->is_video() ? "video" : "audio",
                static_cast<long long>(decoder->frames()));
    return 0;
}
