// Opening a source, probing it, and opening the codecs of its streams.

#include <strings.h>

#include <mutex>
#include <new>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "access/ffmpeg_wrapper.h"
#include "core/codec_open_lock.h"
#include "core/medlox.h"
#include "core/time_units.h"
#include "log/log_writer.h"

namespace {

const char kGetStreamCount[] = "CMedlox::GetStreamCount";

constexpr size_t kAudioBufferSize = 192000;
// Index entries a seek index needs before it is trusted.
constexpr int kMinIndexEntries = 10;

// FFmpeg's name of the input format, compared whole, case-insensitively.
bool FormatNameIs(const AVFormatContext* ctx, const char* name) {
    return ctx->iformat != nullptr && ctx->iformat->name != nullptr && strcasecmp(ctx->iformat->name, name) == 0;
}

int64_t ContainerTime(int64_t microseconds) {
    return microseconds == AV_NOPTS_VALUE ? 0 : MicrosecondsTo100ns(microseconds);
}

double TicksTo100ns(AVRational time_base) { return 1e7 * time_base.num / time_base.den; }

}  // namespace

int32_t CMedlox::OpenUrl(const char* pszUrl, bool bLiveSource) noexcept {
    if (pszUrl == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    // The streams set up point into the source: it stays for the decoder's life.
    if (pFormatCtx || bProbed) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Source Already Open! IOID[%u]\r\n", "CMedlox::OpenUrl", dwIOID);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    bLive = bLiveSource;
    AVFormatContext* ctx = nullptr;
    int nRet = CFFMPEGWrapper::TRY_av_open_input_file(&ctx, pszUrl, nullptr, nullptr, &nFaultSlot);
    if (nRet != 0) {
        // After a fault whatever the open built is abandoned with it.
        g_LogWriter.Log(LOG_ERROR, "%s(): Open Input File Failed nRet = %d! IOID[%u]\r\n", "CMedlox::OpenUrl", nRet,
                        dwIOID);
        return nRet;
    }
    pFormatCtx.reset(ctx);
    nStartTime = ContainerTime(ctx->start_time);
    return MEDLOX_OK;
}

int32_t CMedlox::GetStreamCount(int32_t* pnCount) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    // A second set-up would replace what the first one's samples still use.
    if (bProbed) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Streams Already Set Up! IOID[%u]\r\n", kGetStreamCount, dwIOID);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    nComponentCount = 0;
    if (pnCount == nullptr || !pFormatCtx) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Invald Arg! IOID[%u]\r\n", kGetStreamCount, dwIOID);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    AVFormatContext* ctx = pFormatCtx.get();
    int nRet = CFFMPEGWrapper::TRY_av_find_stream_info(ctx, nullptr, &nFaultSlot);
    if (nRet < 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Stream Info Invalid! IOID[%u]\r\n", kGetStreamCount, dwIOID);
        if (nRet == MEDLOX_E_FAULT_FIND_STREAM_INFO) {
            (void)pFormatCtx.release();  // faulted inside: never touched again
        }
        return nRet;
    }
    bProbed = true;
    nRet = ReadMatroskaIndex();
    if (nRet != MEDLOX_OK) {
        return nRet;
    }
    if (ctx->nb_streams == 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): No Streams Found! IOID[%u]\r\n", kGetStreamCount, dwIOID);
        return MEDLOX_E_NO_STREAMS;
    }

    bool bUnusableAudio = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* stream = ctx->streams[i];
        if (stream == nullptr) continue;
        const int index = static_cast<int>(i);
        switch (stream->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                if (nVideoIndex < 0) {
                    nVideoIndex = index;
                    g_LogWriter.Log(LOG_TRACE, "%s(): Video Stream Index = %d\r\n", kGetStreamCount, index);
                }
                break;
            case AVMEDIA_TYPE_AUDIO: {
                int nResult = OpenStreamComponent(ctx, index);
                if (nResult == MEDLOX_E_AUDIO_CHANNELS) {
                    // A track that cannot be delivered must not stop the others.
                    g_LogWriter.Log(LOG_TRACE, "%s(): Skip Audio Stream Index[%d], nRet = %d\r\n", kGetStreamCount,
                                    index, nResult);
                    Codecs[i].reset();
                    bUnusableAudio = true;
                    break;
                }
                if (nResult != 0) {
                    g_LogWriter.Log(LOG_ERROR, "%s(): Open Audio Stream Failed! nRet = %d\r\n", kGetStreamCount,
                                    nResult);
                    return nResult;
                }
                if (!AudioBuffer.Reserve(kAudioBufferSize)) {
                    g_LogWriter.Log(LOG_ERROR, "%s(): Malloc Audio Buffer Failed!\r\n", kGetStreamCount);
                    return MEDLOX_E_OUT_OF_MEMORY;
                }
                try {
                    if (AudioList.empty()) ++nComponentCount;
                    AudioList.push_back(index);
                } catch (const std::bad_alloc&) {
                    return MEDLOX_E_OUT_OF_MEMORY;
                }
                if (nAudioIndex < 0) {
                    nAudioIndex = index;
                    g_LogWriter.Log(LOG_TRACE, "%s(): Set Audio Stream Index = %d\r\n", kGetStreamCount, index);
                }
                break;
            }
            case AVMEDIA_TYPE_SUBTITLE:
                if (stream->time_base.num != 0 && stream->time_base.den != 0) {
                    if (dSubtitleFactor < 0) dSubtitleFactor = TicksTo100ns(stream->time_base);
                    try {
                        SubtitleList.push_back(index);
                    } catch (const std::bad_alloc&) {
                        return MEDLOX_E_OUT_OF_MEMORY;
                    }
                    g_LogWriter.Log(LOG_TRACE, "%s(): Subtitle Stream Index = %d,Total Subtitle[%d]\r\n",
                                    kGetStreamCount, index, static_cast<int>(SubtitleList.size()));
                } else {
                    g_LogWriter.Log(LOG_TRACE, "%s(): Invalid Subtitle time base.\r\n", kGetStreamCount);
                }
                break;
            default:
                g_LogWriter.Log(LOG_ERROR, "%s(): Not Process Stream Index[%d] Type[%d]!IOID[%u]\r\n",
                                kGetStreamCount, index, static_cast<int>(stream->codecpar->codec_type), dwIOID);
                break;
        }
    }

    // Audio that exists but none of it can be delivered: the track that
    // would have been current fails the whole source.
    if (AudioList.empty() && bUnusableAudio) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Open Audio Stream Failed! nRet = %d\r\n", kGetStreamCount,
                        MEDLOX_E_AUDIO_CHANNELS);
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    if (AudioList.empty() && nVideoIndex < 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): No Valid Audio or Video Found! IOID[%u]\r\n", kGetStreamCount, dwIOID);
        return MEDLOX_E_NO_AUDIO_OR_VIDEO;
    }
    if (nVideoIndex >= 0) {
        int nResult = OpenStreamComponent(ctx, nVideoIndex);
        if (nResult != 0) {
            g_LogWriter.Log(LOG_ERROR, "%s(): Open Video Stream Failed! nRet = %d\r\n", kGetStreamCount, nResult);
            nVideoIndex = -1;
            return nResult;
        }
        ++nComponentCount;
    }
    *pnCount = nComponentCount;

    pDTS.reset(new (std::nothrow) CDTSProcess(bLive, nVideoIndex >= 0, !AudioList.empty(), FormatNameIs(ctx, "flv"),
                                              nStartTime, ContainerTime(ctx->duration), dVideoFactor, dAudioFactor,
                                              dVideoFrameDuration));
    if (!pDTS) {
        g_LogWriter.Log(LOG_ERROR, "%s(): New CDTSProcess Failed!\r\n", kGetStreamCount);
        return MEDLOX_E_OUT_OF_MEMORY;
    }

    pConvert.reset();
    const AVCodecContext* video = nVideoIndex >= 0 ? CodecOf(nVideoIndex) : nullptr;
    if (video != nullptr) {
        pConvert.reset(new (std::nothrow) CVDConvert);
        if (!pConvert) {
            g_LogWriter.Log(LOG_ERROR, "%s(): New CVDConvert Failed!\r\n", kGetStreamCount);
            return MEDLOX_E_OUT_OF_MEMORY;
        }
        if (pConvert->nOriWidth == 0) {
            pConvert->nOriWidth = pConvert->nOutputWidth = video->width;
            g_LogWriter.Log(LOG_TRACE, "Video Ori Width : %d\n", video->width);
        }
        if (pConvert->nActualHeight == 0) {
            pConvert->nActualHeight = pConvert->nOutputHeight = video->height;
            pConvert->nActualChromaHeight = video->height / 2;
            g_LogWriter.Log(LOG_TRACE, "Video Ori Height: %d\n", video->height);
        }
    }
    return MEDLOX_OK;
}

int32_t CMedlox::GetStreamInfo(int32_t nStreamNum, StreamInfo* pInfo) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pInfo == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (nStreamNum < 0 || nStreamNum >= nComponentCount) {
        return MEDLOX_E_STREAM_OUT_OF_RANGE;
    }
    // Stream number 0 is the component with the lower stream index.
    const bool bAudioFirst = nVideoIndex < 0 || (nAudioIndex >= 0 && nAudioIndex < nVideoIndex);
    const bool bAudio = (nStreamNum == 0) == bAudioFirst;
    if (bAudio) {
        const AVCodecContext* audio = CodecOf(nAudioIndex);
        if (audio == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
        // Every audio stream is delivered as interleaved signed 16-bit PCM,
        // whatever the codec decodes to.
        const int nBits = av_get_bytes_per_sample(AV_SAMPLE_FMT_S16) * 8;
        nBytesPerSample = nBits / 8;
        if (nBits == 0 || nBytesPerSample == 0) {
            g_LogWriter.Log(LOG_TRACE, "Audio: Bits Per Sample Invalid: %d\n", nBits);
            return MEDLOX_E_AUDIO_BITS;
        }
        pInfo->nType = 1;
        // The layout and rate the stream opened with, which its PCM keeps.
        const AudioFormat& format = CurrentAudioFormat();
        pInfo->nChannels = format.Channels();
        pInfo->nSampleRate = format.sample_rate;
        pInfo->nBitsPerSample = nBits;
        return MEDLOX_OK;
    }
    const AVCodecContext* video = CodecOf(nVideoIndex);
    if (video == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    pInfo->nType = 0;
    pInfo->nWidth = nWidth = video->width;
    pInfo->nHeight = nHeight = video->height;
    return MEDLOX_OK;
}

AVCodecContext* CMedlox::CodecOf(int nStreamIndex) const {
    if (nStreamIndex < 0 || static_cast<size_t>(nStreamIndex) >= Codecs.size()) return nullptr;
    return Codecs[static_cast<size_t>(nStreamIndex)].get();
}

int32_t CMedlox::CheckIndexEntries(AVStream* pStream) {
    const int nEntries = avformat_index_get_entries_count(pStream);
    if (nEntries > kMinIndexEntries) {
        return MEDLOX_OK;
    }
    if (nEntries > 0) {
        g_LogWriter.Log(LOG_TRACE, "Index Entry Too Small: %d\r\n", nEntries);
    }
    return MEDLOX_E_NO_SEEK_INDEX;
}

int32_t CMedlox::OpenStreamComponent(AVFormatContext* ctx, int nStreamIndex) {
    if (nStreamIndex < 0 || static_cast<unsigned>(nStreamIndex) >= ctx->nb_streams) {
        return MEDLOX_E_STREAM_OUT_OF_RANGE;
    }
    AVStream* stream = ctx->streams[nStreamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    const bool bVideo = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
    try {
        if (Codecs.size() < ctx->nb_streams) Codecs.resize(ctx->nb_streams);
        if (AudioFormats.size() < ctx->nb_streams) AudioFormats.resize(ctx->nb_streams);
    } catch (const std::bad_alloc&) {
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    // The decoder owns one codec context per opened stream, made from the
    // stream's parameters. The emulated-edge flag and debug_mv of older
    // FFmpeg no longer exist: pictures always have padded edges.
    CodecContextPtr codec(avcodec_alloc_context3(nullptr));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) {
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    codec->pkt_timebase = stream->time_base;
    codec->flags2 |= AV_CODEC_FLAG2_FAST;
    codec->debug = 0;
    codec->workaround_bugs = 0;

    g_LogWriter.Log(LOG_TRACE, "Open Code ID = %d\r\n", static_cast<int>(parameters->codec_id));
    const AVCodec* decoder = CFFMPEGWrapper::TRY_avcodec_find_decoder(parameters->codec_id, &nFaultSlot);
    if (decoder == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "Find Codec Failed: ID = %d\r\n", static_cast<int>(parameters->codec_id));
        return MEDLOX_E_NO_DECODER;
    }
    if (bVideo) {
        codec->thread_count = 1;
    }
    {
        std::lock_guard<platform::RecursiveLock> open_guard(g_CodecOpenLock);
        const int nChannelsBefore = parameters->ch_layout.nb_channels;
        const int nResult = CFFMPEGWrapper::TRY_avcodec_open(codec.get(), decoder, nullptr, &nFaultSlot);
        if (nResult < 0) {
            g_LogWriter.Log(LOG_ERROR, "Open Codec Failed: ID = %d\r\n", static_cast<int>(parameters->codec_id));
            if (nResult == MEDLOX_E_FAULT_CODEC_OPEN) (void)codec.release();  // faulted: abandoned
            return MEDLOX_E_CODEC_OPEN_FAILED;
        }
        if (!bVideo && codec->ch_layout.nb_channels != nChannelsBefore) {
            g_LogWriter.Log(LOG_TRACE, "Audio Channels[%d] -> %d\r\n", nChannelsBefore, codec->ch_layout.nb_channels);
        }
    }
    const AVCodecContext* opened = codec.get();
    Codecs[static_cast<size_t>(nStreamIndex)] = std::move(codec);
    return bVideo ? SetUpVideoStream(ctx, stream, opened) : SetUpAudioStream(stream, opened);
}

int32_t CMedlox::SetUpVideoStream(const AVFormatContext* ctx, AVStream* stream, const AVCodecContext* codec) {
    g_LogWriter.Log(LOG_TRACE, "ColorSpace:       %d.\r\n", static_cast<int>(codec->colorspace));
    g_LogWriter.Log(LOG_TRACE, "ColorPrimaries:   %d.\r\n", static_cast<int>(codec->color_primaries));
    g_LogWriter.Log(LOG_TRACE, "ColorRange:       %d.\r\n", static_cast<int>(codec->color_range));
    pVideoStream = stream;
    if (codec->width == 0 || codec->height == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Video WxH,All Is Zero.\r\n");
        return MEDLOX_E_VIDEO_SIZE_ZERO;
    }
    g_LogWriter.Log(LOG_TRACE, "WxH{%u x %u}\r\n", static_cast<unsigned>(codec->width),
                    static_cast<unsigned>(codec->height));
    if (stream->time_base.den == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Video time_base == 0.\r\n");
        return MEDLOX_E_VIDEO_TIME_BASE;
    }
    dVideoFactor = TicksTo100ns(stream->time_base);
    if (stream->r_frame_rate.num == 0 || stream->r_frame_rate.den == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Video Frame Rate == 0.\r\n");
        return MEDLOX_E_VIDEO_FRAME_RATE;
    }
    dVideoFrameDuration = 1e7 / av_q2d(stream->r_frame_rate);
    if (CheckIndexEntries(stream) == MEDLOX_OK) {
        bVideoIndexed = 1;
    }
    if (bLive && FormatNameIs(ctx, "asf")) {
        bWaitKeyFrame = 1;
    }
    return MEDLOX_OK;
}

int32_t CMedlox::SetUpAudioStream(AVStream* stream, const AVCodecContext* codec) {
    const int nChannels = codec->ch_layout.nb_channels;
    g_LogWriter.Log(LOG_TRACE, "Audio channels: %d\r\n", nChannels);
    if (nChannels == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Channels == 0\n");
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    // Host pipelines take 1, 2, 4 or 6 channels; other counts up to 8 are
    // remixed to one of those.
    AudioFormat format;
    if (!DeliveredLayout(codec->ch_layout, &format.channel_mask)) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Channels == %d\n", nChannels);
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    if (format.Channels() != nChannels) {
        g_LogWriter.Log(LOG_TRACE, "Audio: %d Channels Delivered As %d\r\n", nChannels, format.Channels());
    }
    g_LogWriter.Log(LOG_TRACE, "Audio Rate: %d\r\n", codec->sample_rate);
    if (codec->sample_rate == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Sample Rate == 0\n");
        return MEDLOX_E_AUDIO_SAMPLE_RATE;
    }
    g_LogWriter.Log(LOG_TRACE, "Time Base:{%d,%d}\r\n", stream->time_base.num, stream->time_base.den);
    if (stream->time_base.num == 0 || stream->time_base.den == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Audio den == 0.\r\n");
        return MEDLOX_E_AUDIO_TIME_BASE;
    }
    format.sample_rate = codec->sample_rate;
    AudioFormats[static_cast<size_t>(stream->index)] = format;
    if (dAudioFactor < 0) {
        dAudioFactor = TicksTo100ns(stream->time_base);
    }
    if (CheckIndexEntries(stream) == MEDLOX_OK) {
        bAudioIndexed = 1;
    }
    return MEDLOX_OK;
}

int32_t CMedlox::ReadMatroskaIndex() {
    AVFormatContext* ctx = pFormatCtx.get();
    // Only a source that can go back is read at its index; a live one has none yet.
    if (ctx == nullptr || bLive || !FormatNameIs(ctx, "matroska,webm") || ctx->pb == nullptr ||
        (ctx->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) {
        return MEDLOX_OK;
    }
    // The seek drops what the probe read and the demuxer then skips every
    // packet earlier than the index entry it went to. Going to the earliest
    // entry the probe made, on its own stream, brings all of them back.
    int nStream = -1;
    int64_t nTimestamp = 0;
    int64_t nEarliestUs = INT64_MAX;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* stream = ctx->streams[i];
        const AVIndexEntry* entry = avformat_index_get_entries_count(stream) > 0 ? avformat_index_get_entry(stream, 0)
                                                                                 : nullptr;
        if (entry == nullptr || stream->time_base.num <= 0 || stream->time_base.den <= 0) continue;
        const int64_t us = av_rescale_q(entry->timestamp, stream->time_base, AVRational{1, AV_TIME_BASE});
        if (us < nEarliestUs) {
            nEarliestUs = us;
            nStream = static_cast<int>(i);
            nTimestamp = entry->timestamp;
        }
    }
    if (nStream < 0) return MEDLOX_OK;
    const int nRet =
        CFFMPEGWrapper::TRY_av_seek_frame(ctx, nTimestamp, &nFaultSlot, AVSEEK_FLAG_BACKWARD, nStream);
    if (nRet == MEDLOX_E_FAULT_SEEK_FRAME) {
        (void)pFormatCtx.release();  // faulted inside: never touched again
        return nRet;
    }
    g_LogWriter.Log(nRet < 0 ? LOG_ERROR : LOG_TRACE, "ReadMatroskaIndex: Stream[%d] nRet = %d\r\n", nStream, nRet);
    return MEDLOX_OK;
}

void CMedlox::CloseStreamComponents(AVFormatContext* ctx) {
    for (size_t i = 0; i < Codecs.size(); ++i) {
        if (!Codecs[i]) continue;
        if (i < ctx->nb_streams) ctx->streams[i]->discard = AVDISCARD_ALL;
        Codecs[i].reset();  // under the codec open lock, through the guarded close
    }
}
