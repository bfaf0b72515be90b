// SPDX-License-Identifier: LGPL-2.1-or-later
#include "codec_names.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "medlox/decoder.h"

namespace {

// Reopens a source with FFmpeg after a decoder failure and describes the streams whose codec
// explains it. The status picks the test that StreamTrouble makes: whether a decoder exists, or
// whether the one found opens. An empty result means that no cause was found, which includes a
// source that cannot be read here.
struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

// What keeps one stream's codec from opening, or empty.
std::string StreamTrouble(const AVStream* stream, int32_t status) {
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (status == MEDLOX_E_NO_DECODER) {
        if (decoder != nullptr) return {};
        if (parameters->codec_id == AV_CODEC_ID_NONE) return "a codec FFmpeg does not know";
        return std::string("no decoder for ") + avcodec_get_name(parameters->codec_id);
    }
    // A stream without a decoder does not explain a failed open, so it is passed over.
    if (decoder == nullptr) return {};
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) return {};
    // A trial open with default options; the context is freed on return whether it succeeds or
    // not.
    if (avcodec_open2(codec.get(), decoder, nullptr) >= 0) return {};
    return std::string("the ") + decoder->name + " decoder does not open";
}

}  // namespace

std::string CodecTrouble(const std::string& source, int32_t status) {
    if (status != MEDLOX_E_NO_DECODER && status != MEDLOX_E_CODEC_OPEN_FAILED) return {};
    AVFormatContext* opened = nullptr;
    // On failure FFmpeg leaves nothing to close, so the pointer gets its owner only afterwards.
    if (avformat_open_input(&opened, source.c_str(), nullptr, nullptr) < 0) return {};
    std::unique_ptr<AVFormatContext, InputClose> input(opened);
    // Some containers reveal codec parameters only once packets have been read.
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return {};
    std::string text;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // The decoder opens the codecs of its audio streams and its first video stream.
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) continue;
        const std::string trouble = StreamTrouble(stream, status);
        if (trouble.empty()) continue;
        // Numbers are FFmpeg's stream indexes from 0, and entries are joined by semicolons, as in
        // "stream 0 (video): no decoder for hevc".
        text += (text.empty() ? "" : "; ") + std::string("stream ") + std::to_string(i) + " (" +
                av_get_media_type_string(type) + "): " + trouble;
    }
    return text;
}
