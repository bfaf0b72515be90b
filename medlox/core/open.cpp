// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening a source, probing it, and handing its streams to the stages.

#include <algorithm>
#include <mutex>
#include <new>

#include "core/attached_picture.h"
#include "core/medlox.h"
#include "core/time_units.h"
#include "log/log_writer.h"

namespace {

// Takes a decoder from a URL to streams that are ready to decode. OpenUrl opens the source;
// GetStreamCount then probes it, offers its streams to the audio path, the video path or the
// subtitle poster, and builds the timestamp object and the converter once the choice of streams is
// settled. GetStreamInfo works on the component numbers that result and maps them back to sound or
// picture by stream index. CloseStreamComponents undoes the codec side, and has to run while the
// source is still open because it walks the source's streams.
const char kGetStreamCount[] = "CMedlox::GetStreamCount";

}  // namespace

int32_t CMedlox::OpenUrl(const char* pszUrl, bool bLiveSource) noexcept {
    if (pszUrl == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    // Held through the whole open, waits for the network included, which is why the destructor
    // asks the network to exit before it takes this lock.
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // The streams set up point into the source: it stays for the decoder's life.
    if (source_.IsOpen() || source_.IsProbed()) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Source Already Open! IOID[%u]\r\n", "CMedlox::OpenUrl",
                        source_.IOID());
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    const int32_t ret = source_.Open(pszUrl, bLiveSource);
    if (ret != 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Open Input File Failed nRet = %d! IOID[%u]\r\n",
                        "CMedlox::OpenUrl", ret, source_.IOID());
        return ret;
    }
    return MEDLOX_OK;
}

// The count is of components, not streams: one for all audio tracks together and one for the
// picture. A film with one video stream, three usable audio tracks and two subtitle streams gives
// 2. Codecs opened before a failure are not closed here; that is left to CloseStreamComponents.
int32_t CMedlox::GetStreamCount(int32_t* pnCount) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    const uint32_t io_id = source_.IOID();
    // A second set-up would replace what the first one's samples still use.
    if (source_.IsProbed()) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Streams Already Set Up! IOID[%u]\r\n", kGetStreamCount,
                        io_id);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    // Cleared only after the probed check, so a refused second call leaves the count of the first
    // one intact.
    component_count_ = 0;
    if (pnCount == nullptr || !source_.IsOpen()) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Invald Arg! IOID[%u]\r\n", kGetStreamCount, io_id);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    int32_t ret = source_.FindStreamInfo();
    if (ret < 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Stream Info Invalid! IOID[%u]\r\n", kGetStreamCount,
                        io_id);
        return ret;
    }
    ret = source_.ReadMatroskaIndex();
    if (ret != MEDLOX_OK) {
        return ret;
    }
    if (source_.StreamCount() == 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): No Streams Found! IOID[%u]\r\n", kGetStreamCount, io_id);
        return MEDLOX_E_NO_STREAMS;
    }

    // Remembers that a track was refused for its channels, so that after the loop a source whose
    // sound is all undeliverable can be told from one that has no sound.
    bool unusable_audio = false;
    // The first attached picture, or -1. It is held back until the loop ends because a film stream
    // may still follow it.
    int cover_index = -1;
    for (unsigned i = 0; i < source_.StreamCount(); ++i) {
        const int index = static_cast<int>(i);
        AVStream* stream = source_.Stream(index);
        if (stream == nullptr) continue;
        switch (stream->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                // A cover or thumbnail is the picture only when there is no film.
                if (IsAttachedPicture(stream)) {
                    if (cover_index < 0) cover_index = index;
                } else if (video_.Index() < 0) {
                    // This only notes the choice. The video codec is opened after the loop, when
                    // it is known whether a cover has to stand in.
                    SelectVideo(index);
                }
                break;
            case AVMEDIA_TYPE_AUDIO: {
                // Every audio stream is opened here, not just the one to be played, so a track
                // enters the list only if it can be delivered.
                const int32_t result = audio_.OpenStream(stream);
                if (result == MEDLOX_E_AUDIO_CHANNELS) {
                    // A track that cannot be delivered must not stop the others.
                    g_LogWriter.Log(LOG_TRACE, "%s(): Skip Audio Stream Index[%d], nRet = %d\r\n",
                                    kGetStreamCount, index, result);
                    // The refused track never reaches the track list, so the list holds usable
                    // tracks only: if streams 1, 2 and 3 are audio and 2 is refused, track 0 is
                    // stream 1 and track 1 is stream 3. The break below leaves the switch, not the
                    // loop.
                    audio_.CloseCodec(index);
                    unusable_audio = true;
                    break;
                }
                if (result != 0) {
                    g_LogWriter.Log(LOG_ERROR, "%s(): Open Audio Stream Failed! nRet = %d\r\n",
                                    kGetStreamCount, result);
                    return result;
                }
                source_.NoteSeekIndex(stream);
                if (!audio_.ReserveBuffer()) {
                    g_LogWriter.Log(LOG_ERROR, "%s(): Malloc Audio Buffer Failed!\r\n",
                                    kGetStreamCount);
                    return MEDLOX_E_OUT_OF_MEMORY;
                }
                // Read before AddTrack fills the list. All tracks share one component, so only the
                // first may raise the count.
                const bool first_track = audio_.Tracks().empty();
                if (first_track) ++component_count_;
                if (!audio_.AddTrack(index)) {
                    return MEDLOX_E_OUT_OF_MEMORY;
                }
                if (first_track) {
                    g_LogWriter.Log(LOG_TRACE, "%s(): Set Audio Stream Index = %d\r\n",
                                    kGetStreamCount, index);
                }
                break;
            }
            case AVMEDIA_TYPE_SUBTITLE:
                // A subtitle stream with a zero in either half of its time base is left out of the
                // list, and so out of GetSubtitleCount, without failing the set-up.
                if (stream->time_base.num != 0 && stream->time_base.den != 0) {
                    if (!subtitles_.AddStream(index, stream->time_base)) {
                        return MEDLOX_E_OUT_OF_MEMORY;
                    }
                    g_LogWriter.Log(
                        LOG_TRACE, "%s(): Subtitle Stream Index = %d,Total Subtitle[%d]\r\n",
                        kGetStreamCount, index, static_cast<int>(subtitles_.Streams().size()));
                } else {
                    g_LogWriter.Log(LOG_TRACE, "%s(): Invalid Subtitle time base.\r\n",
                                    kGetStreamCount);
                }
                break;
            default:
                g_LogWriter.Log(
                    LOG_ERROR, "%s(): Not Process Stream Index[%d] Type[%d]!IOID[%u]\r\n",
                    kGetStreamCount, index, static_cast<int>(stream->codecpar->codec_type), io_id);
                break;
        }
    }

    // For a song with sound at stream 0 and a cover at stream 1, the cover becomes the video
    // stream here. If a film stream was found, the cover is only logged.
    if (video_.Index() < 0 && cover_index >= 0) {
        SelectVideo(cover_index);
    } else if (cover_index >= 0) {
        g_LogWriter.Log(LOG_TRACE, "%s(): Skip Attached Picture Stream Index[%d]\r\n",
                        kGetStreamCount, cover_index);
    }

    // Audio that exists but none of it can be delivered: the track that
    // would have been current fails the whole source.
    if (audio_.Tracks().empty() && unusable_audio) {
        g_LogWriter.Log(LOG_ERROR, "%s(): Open Audio Stream Failed! nRet = %d\r\n", kGetStreamCount,
                        MEDLOX_E_AUDIO_CHANNELS);
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    // Subtitles alone are not enough: a source with nothing else usable ends here.
    if (audio_.Tracks().empty() && video_.Index() < 0) {
        g_LogWriter.Log(LOG_ERROR, "%s(): No Valid Audio or Video Found! IOID[%u]\r\n",
                        kGetStreamCount, io_id);
        return MEDLOX_E_NO_AUDIO_OR_VIDEO;
    }
    if (video_.Index() >= 0) {
        const int nIndex = video_.Index();
        AVStream* stream = source_.Stream(nIndex);
        const int32_t result = video_.Open(stream, source_.IsLive() && source_.FormatIs("asf"));
        // Only a cover with sound beside it may fail quietly. A film stream that cannot be opened,
        // or a cover with no audio track to fall back on, fails the whole call.
        if (result != 0 && IsAttachedPicture(stream) && !audio_.Tracks().empty()) {
            // A cover that cannot be decoded must not stop the sound.
            g_LogWriter.Log(LOG_TRACE,
                            "%s(): Skip Attached Picture Stream Index[%d], nRet = %d\r\n",
                            kGetStreamCount, nIndex, result);
            video_.Drop();
        } else if (result != 0) {
            g_LogWriter.Log(LOG_ERROR, "%s(): Open Video Stream Failed! nRet = %d\r\n",
                            kGetStreamCount, result);
            return result;
        } else {
            source_.NoteSeekIndex(video_.Stream());
            // Raised only after the codec has opened, so a dropped cover is not counted and the
            // sound is then the sole component.
            ++component_count_;
        }
    }
    // Waits until the track list is complete, because the flagged track may come after the first
    // one.
    SelectDefaultAudioTrack();
    *pnCount = component_count_;
    source_.NoteSeekable();

    // A cover beside the sound takes the sound's times: its packet carries
    // time 0 after every seek, which would pull the sync timestamp back.
    const bool cover_beside_sound = video_.IsCover() && !audio_.Tracks().empty();
    video_.TakeSoundTimes(cover_beside_sound);
    // Built this late because it takes what was settled above: which components exist, the frame
    // duration and the factor. A cover beside sound is passed as no video, in step with
    // TakeSoundTimes. A film with sound sets both flags, a song with a cover only the audio flag,
    // a cover alone only the video flag.
    timestamps_.reset(new (std::nothrow) CDTSProcess(
        source_.IsLive(), video_.Index() >= 0 && !cover_beside_sound, !audio_.Tracks().empty(),
        source_.FormatIs("flv"), source_.StartTime(), MicrosecondsTo100ns(source_.DurationUs()),
        video_.Factor(), video_.FrameDuration()));
    // The nothrow form matters: a bad_alloc leaving this noexcept method would end the process, so
    // running out of memory has to show up as null.
    if (!timestamps_) {
        g_LogWriter.Log(LOG_ERROR, "%s(): New CDTSProcess Failed!\r\n", kGetStreamCount);
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    if (!video_.StartConverter()) {
        g_LogWriter.Log(LOG_ERROR, "%s(): New CVDConvert Failed!\r\n", kGetStreamCount);
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    return MEDLOX_OK;
}

// Takes a component number, not a stream index. The count is 0 until GetStreamCount has run, so
// before that every number is out of range.
int32_t CMedlox::GetStreamInfo(int32_t nStreamNum, StreamInfo* pInfo) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pInfo == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (nStreamNum < 0 || nStreamNum >= component_count_) {
        return MEDLOX_E_STREAM_OUT_OF_RANGE;
    }
    return IsAudioComponent(nStreamNum) ? audio_.Describe(pInfo) : video_.Describe(pInfo);
}

// Only the current audio track is compared. With audio at stream 0, video at 1 and audio at 2, the
// sound is component 0 while stream 0 is current and component 1 while stream 2 is.
int CMedlox::GetStreamNumber(int stream_index) const {
    // Stream number 0 is the component with the lower stream index, or the
    // only one.
    const int audio_index = audio_.Index();
    const int video_index = video_.Index();
    // Without this test the minimum would be -1, no real index would match it, and a lone
    // component would get number 1.
    if (audio_index == -1 || video_index == -1) return 0;
    return stream_index == std::min(audio_index, video_index) ? 0 : 1;
}

// The index test has to come first: without audio, GetStreamNumber(-1) returns 0, and the video
// component 0 would pass for sound.
bool CMedlox::IsAudioComponent(int32_t stream_number) const {
    return audio_.Index() >= 0 && stream_number == GetStreamNumber(audio_.Index());
}

void CMedlox::SelectDefaultAudioTrack() {
    // Players start with the track flagged default (a film whose first track
    // is a commentary); the track list keeps the stream order.
    for (int nIndex : audio_.Tracks()) {
        const AVStream* stream = source_.Stream(nIndex);
        if (stream == nullptr || (stream->disposition & AV_DISPOSITION_DEFAULT) == 0) continue;
        if (nIndex != audio_.Index()) {
            audio_.SelectTrack(stream);
            g_LogWriter.Log(LOG_TRACE, "%s(): Set Default Audio Stream Index = %d\r\n",
                            kGetStreamCount, nIndex);
        }
        // Returns even when no switch was needed, so a second flagged track cannot take over from
        // the first.
        return;
    }
}

void CMedlox::SelectVideo(int stream_index) {
    video_.Select(stream_index);
    g_LogWriter.Log(LOG_TRACE, "%s(): Video Stream Index = %d\r\n", kGetStreamCount, stream_index);
}

// The caller holds the lock and calls this before source_.Close(), as the destructor does.
void CMedlox::CloseStreamComponents() {
    // In stream order, each codec by the path that opened it.
    for (unsigned i = 0; i < source_.StreamCount(); ++i) {
        const int index = static_cast<int>(i);
        // The audio path is asked only when the video path did not close this index. Streams that
        // neither path had open keep their discard setting.
        if (video_.CloseCodec(index) || audio_.CloseCodec(index)) {
            source_.Stream(index)->discard = AVDISCARD_ALL;
        }
    }
}
