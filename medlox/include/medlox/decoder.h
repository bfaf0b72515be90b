// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_DECODER_H
#define MEDLOX_DECODER_H

/*
 * The Medlox decoder, as a host player sees it.
 *
 * Order of use:
 *   InitFFMPEG() once per process;
 *   CreateDecoder(&decoder);
 *   decoder->OpenUrl(url, live);          a file, a network URL or a strv URL
 *   decoder->GetStreamCount(&count);      probes and opens the streams
 *   decoder->GetStreamInfo(n, &info)      for n = 0 .. count - 1
 *   optional StreamIoctl, EnableSubtitle, SetAudioIndex, SetPictureAdjust;
 *   GetNextFrame / ReleaseFrame in a loop, StreamSeek at any time;
 *   delete decoder.
 * OpenUrl and GetStreamCount are called once each per decoder.
 *
 * Time: every time and duration is a signed 64-bit count of 100-ns units
 * (10,000,000 per second). An unknown duration or start reads as 0.
 *
 * Ownership: a MediaSample and its pData belong to the host from
 * GetNextFrame until it hands the record to ReleaseFrame, which frees both
 * (also the record returned with a read failure). A subtitle payload posted
 * to the host's window belongs to that window, which frees it with
 * StrovaStringFree.
 *
 * Threads: the decoder starts no thread (FFmpeg starts decoding threads
 * only when STREAM_CMD_SET_DECODE_THREADS asks for them). Each decoder has
 * one recursive lock; every operation except ReleaseFrame, IsLive, GetBitRate and
 * CanRandomSeek holds it from start to end, so calls on one decoder from
 * several threads are serialized. Different decoders run in parallel.
 *
 * Deleting a decoder from another thread while OpenUrl, GetStreamCount or
 * GetNextFrame waits for the network is allowed: the delete asks the
 * waiting call to leave (without the lock), the call returns AVERROR_EXIT
 * within about a second (GetNextFrame then hands out no record: *ppSample
 * is set to null), and the delete finishes once the call has left; nothing
 * is freed while the call still uses it. The thread of the cut-short call
 * must not call the decoder again. Any other operation from another thread
 * (StreamSeek among them) waits for the lock, at most until the network
 * timeout ends the wait. A strv source is read through the stream I/O
 * library: a Read blocked inside that library cannot be cut short by
 * Medlox, and a delete waits until that Read returns (no further Read is
 * made).
 *
 * Network: InitFFMPEG routes FFmpeg's log messages through a filter of
 * Medlox's own that hands every message on to FFmpeg's default printer
 * (av_log_set_level still applies) and writes a line to Medlox's log for
 * each HTTP reconnect. A host that installs its own FFmpeg log callback
 * after InitFFMPEG keeps everything but those lines.
 *
 * Errors: operations return the status codes below; no C++ exception ever
 * leaves the library. A processor fault inside FFmpeg is caught and comes
 * back as one of the MEDLOX_E_FAULT_ codes. The library catches faults with
 * SIGSEGV, SIGBUS, SIGFPE and SIGILL handlers of its own; faults outside its
 * calls are handed on to the handler that was there before. They go in at
 * InitFFMPEG; a thread that calls into FFmpeg through the library gets an
 * alternate signal stack unless it has one. A host that installs its own
 * handler for one of these signals later must know:
 *   - InitFFMPEG and CreateDecoder put the library's handler back in front
 *     of the host's, which from then on gets the faults outside the
 *     library's calls. Until then the host's gets every fault; one it does
 *     not handle must go to the handler it replaced (called with the same
 *     arguments), or a fault inside FFmpeg ends the process.
 *   - A fault the host's handler passes to the handler it replaced goes on
 *     to the one that was there before the library's, never back to the
 *     host's. A handler that returns without curing the fault is taken to
 *     pass it on the same way. Handlers are called as the kernel calls
 *     them: with their sa_mask and, without SA_NODEFER, their signal
 *     blocked.
 *   - A handler the library has put its own in front of stays in its chain
 *     even when the host takes it out again, so a handler installed only
 *     for a moment must not be in place while InitFFMPEG or CreateDecoder
 *     runs. The chain holds 8 handlers per signal; beyond that the host's
 *     stays in front.
 *
 * All of this header is usable from C: a C host calls the interface
 * through IStrovaDecoderVtbl (see below).
 *
 * How to present a component (pixel aspect, rotation, colour, a cover
 * picture, codec, track flags and language): GetStreamDetails in
 * medlox/stream_details.h, an export beside CreateDecoder.
 */

#include <stdbool.h>
#include <stdint.h>

#include "medlox/export.h"
#include "medlox/host_window.h"

/* ---- Status codes: one table for the whole library. ---------------------
 * FFmpeg's own negative error codes (AVERROR) pass through unchanged from
 * OpenUrl, GetStreamCount and GetNextFrame (end of stream among them). */
enum {
    MEDLOX_OK = 0,
    MEDLOX_E_FAILED = -1,               /* GetBitRate: nothing open or null pointer */
    MEDLOX_E_INVALID_ARGUMENT = -10000, /* null pointer, nothing open, object missing */
    MEDLOX_E_OUT_OF_MEMORY = -9999,
    MEDLOX_E_NO_STREAMS = -9294,
    MEDLOX_E_NO_AUDIO_OR_VIDEO = -9293,
    MEDLOX_E_STREAM_OUT_OF_RANGE = -9292, /* stream number or stream index */
    MEDLOX_E_VIDEO_STREAM_MISSING = -9290,
    MEDLOX_E_SEEK_FAILED = -9287,   /* the deferred seek, from GetNextFrame */
    MEDLOX_E_SEEK_PAST_END = -9286, /* later than 2 ms before the end */
    MEDLOX_E_CODEC_OPEN_FAILED = -9285,
    MEDLOX_E_VIDEO_SIZE_ZERO = -9284,
    MEDLOX_E_TIME_PAST_END = -9283,
    MEDLOX_E_NO_OFFSET_FOR_TIME = -9282,
    MEDLOX_E_NO_TIME_FOR_OFFSET = -9281,
    MEDLOX_E_NO_SEEK_INDEX = -9280, /* internal; never returned to the host */
    MEDLOX_E_VIDEO_TIME_BASE = -9279,
    MEDLOX_E_AUDIO_TIME_BASE = -9278,
    MEDLOX_E_VIDEO_FRAME_RATE = -9277,
    MEDLOX_E_AUDIO_CHANNELS = -9275, /* no audio track has 1 to 8 channels */
    MEDLOX_E_AUDIO_SAMPLE_RATE = -9274,
    MEDLOX_E_AUDIO_BITS = -9273,
    MEDLOX_E_STRV_INVALID_URL = -9272, /* the strv protocol could not open its source */
    MEDLOX_E_STRV_NO_MANAGER = -9271,
    MEDLOX_E_STRV_NO_STREAM = -9270,
    MEDLOX_E_NO_DECODER = -9267, /* FFmpeg has no decoder for the codec */
    MEDLOX_E_AUDIO_NUMBER = -9266,
    MEDLOX_E_NAME_BUFFER_TOO_SMALL = -9265,

    /* A guarded FFmpeg call faulted. */
    MEDLOX_E_FAULT_CODEC_CLOSE = -9200,
    MEDLOX_E_FAULT_DECODE_VIDEO = -9198,
    MEDLOX_E_FAULT = -9192,
    MEDLOX_E_FAULT_READ_FRAME = -9191,       /* from GetNextFrame */
    MEDLOX_E_FAULT_FIND_STREAM_INFO = -9190, /* from GetStreamCount */
    MEDLOX_E_FAULT_OPEN_INPUT = -9189,       /* from OpenUrl */
    MEDLOX_E_FAULT_DECODE_AUDIO = -9188,
    MEDLOX_E_FAULT_CODEC_OPEN = -9187,
    MEDLOX_E_FAULT_FIND_DECODER = -9186,
    MEDLOX_E_FAULT_SEEK_FRAME = -9185,
    MEDLOX_E_FAULT_FLUSH_BUFFERS = -9183
};

/* ---- Network. --------------------------------------------------------------
 * MEDLOX_E_NETWORK_TIMEOUT comes from OpenUrl, GetStreamCount, GetNextFrame
 * (and the seek GetNextFrame makes) when the network sent nothing for the
 * timeout (10 s unless STREAM_CMD_SET_NETWORK_TIMEOUT set another): no
 * answer to a connect, a TLS handshake or a request, a body or an HLS
 * playlist that stops coming, or reconnects that bring nothing. It is
 * counted from the last byte, so a slow link that still delivers never gets
 * it. FFmpeg's AVERROR(ETIMEDOUT) never reaches the host; it becomes this
 * code. A lost connection that cannot be brought back gives FFmpeg's error
 * (AVERROR(EIO) = -5, AVERROR(ECONNRESET) = -104, ...), never AVERROR_EOF.
 * A call cut short by a delete from another thread returns AVERROR_EXIT
 * (see "Threads"). */
enum { MEDLOX_E_NETWORK_TIMEOUT = -9264 };

/* ---- Output picture formats (StreamIoctl STREAM_CMD_SET_OUTPUT_TYPE). --- */
typedef uint32_t VideoOutputType;
enum {
    VIDEO_OUTPUT_YV12 = 1, /* planar Y, V, U; the default */
    VIDEO_OUTPUT_NV12 = 2, /* planar Y, then interleaved U and V */
    VIDEO_OUTPUT_YUY2 = 3,
    VIDEO_OUTPUT_UYVY = 4,
    VIDEO_OUTPUT_RGB32 = 5, /* B, G, R, 0 per pixel */
    VIDEO_OUTPUT_RGB24 = 6,
    VIDEO_OUTPUT_RGB565 = 7,
    VIDEO_OUTPUT_RGB555 = 8
};

/* ---- StreamIoctl commands (first argument). ------------------------------
 * Unknown commands do nothing; StreamIoctl always returns 0. */
enum {
    STREAM_CMD_STOP = 1,              /* ends a running sync phase */
    STREAM_CMD_RESYNC = 4,            /* starts a sync phase */
    STREAM_CMD_SET_OUTPUT_WIDTH = 5,  /* argument 2: width, 0 = the stream's */
    STREAM_CMD_SET_OUTPUT_HEIGHT = 6, /* argument 2: height, 0 = the stream's */
    STREAM_CMD_SET_OUTPUT_TYPE = 8,   /* argument 1: a VideoOutputType */
    STREAM_CMD_RESAMPLE_STEREO_AUDIO =
        9 /* argument 1: non-zero mixes 4 or 6 channels to stereo by role */
};
/* The output commands act only after GetStreamCount has found video; the
 * picture is cropped or padded with black to the output size, not scaled. */

/* STREAM_CMD_SET_NETWORK_TIMEOUT, given before OpenUrl: argument 1 is how
 * long, in whole seconds (1 to 86400), a network source may send nothing
 * before the call waiting for it fails with MEDLOX_E_NETWORK_TIMEOUT; 0
 * keeps the default of 10 s; other values change nothing. It applies to
 * every network wait of the source from the next OpenUrl on. */
enum { STREAM_CMD_SET_NETWORK_TIMEOUT = 100 };

/* ---- SetPictureAdjust types; values -100 .. 100, 0 is neutral. ---------- */
enum { ADJUST_BRIGHTNESS = 1, ADJUST_CONTRAST = 2, ADJUST_SATURATION = 4, ADJUST_HUE = 8 };

/* ---- StreamIoctl: threads that decode the video. -------------------------
 * StreamIoctl(STREAM_CMD_SET_DECODE_THREADS, n, 0), given after OpenUrl and
 * before GetStreamCount (which opens the codec; later it changes nothing):
 * n threads decode the video stream. 1, the default, decodes on the calling
 * thread alone; 0 takes one thread per processor core the process may run
 * on; more than 16 counts as 16; a negative n changes nothing. Audio is
 * always decoded on the calling thread. The pictures and their times are
 * the same with any n, the ones drained at the end and after a seek too.
 * What more than one thread costs:
 *   - FFmpeg then decodes on threads of its own, which the fault guard does
 *     not cover: a processor fault inside FFmpeg on one of them is not
 *     caught and ends the process. (On the calling thread it comes back as
 *     a MEDLOX_E_FAULT_ code, as with one thread.)
 *   - Latency: each thread holds one picture in flight, so the first
 *     picture, and the first after a seek, comes one packet later per
 *     thread, and the decoder keeps that many more pictures in memory.
 *     Sound samples that so come before the first picture after a seek
 *     are timed from the first of them, as when a source's sound starts
 *     before its pictures (so the first one may start at 0 where one
 *     thread gives it a few milliseconds); later samples are not affected.
 * Worth it for pictures larger than 1920x1080, which one core may not
 * decode in real time. */
enum { STREAM_CMD_SET_DECODE_THREADS = 101 };

/* ---- Sample flags (MediaSample.dwFlags). --------------------------------- */
#define SAMPLE_FLAGS_BASE 0xC0000000u     /* on every delivered sample */
#define SAMPLE_FLAG_VIDEO_KEY 0x08000000u /* the picture is a key frame */

/* ---- Subtitle message, posted with StrovaWindowPost to the window given
 * to EnableSubtitle: wParam is a StrovaString the window owns and frees,
 * lParam is 0. Its bytes: int32 subtitle number (0 = first subtitle
 * stream), uint32 start and uint32 end in milliseconds, int32 packet size,
 * then the packet's bytes (text subtitles whole; MP4 timed text and bitmap
 * subtitles from their third byte on), followed by zero bytes. Start and
 * end are on the container's clock. */
#define WM_DECODER_SUBTITLE 29735

/* One decoded sample: PCM (interleaved signed 16-bit) for audio, a
 * converted picture for video. 48 bytes on x86-64. */
typedef struct MediaSample {
    int32_t nResult;     /* 0, or the read error that ended GetNextFrame */
    uint16_t wStreamNum; /* 0 or 1: the component with the lower stream index is 0 */
    uint16_t wReserved;  /* 0 */
    uint32_t dwFlags;    /* SAMPLE_FLAGS_BASE, plus SAMPLE_FLAG_VIDEO_KEY */
    uint32_t dwReserved; /* 0 */
    int64_t stime;       /* start, 100 ns */
    int64_t duration;    /* 100 ns */
    uint32_t dwLength;   /* bytes at pData */
    uint32_t dwPadding;  /* 0 */
    uint8_t* pData;      /* null when there is no data */
} MediaSample;

/* What GetStreamInfo tells of one component. The decoder writes only the
 * fields of the component's kind and leaves the rest as the caller set
 * them. 44 bytes. */
typedef struct StreamInfo {
    int32_t nType; /* 0 video, 1 audio */
    int32_t nReserved1[3];
    int32_t nWidth;  /* video: coded width */
    int32_t nHeight; /* video: coded height */
    int32_t nReserved2[2];
    int32_t nChannels;      /* audio: channels of the PCM: 1, 2, 4 or 6 */
    int32_t nSampleRate;    /* audio: samples per second */
    int32_t nBitsPerSample; /* audio: 16; the PCM is always signed 16-bit */
} StreamInfo;

#ifdef __cplusplus
#include <stddef.h>

static_assert(offsetof(MediaSample, nResult) == 0, "MediaSample layout");
static_assert(offsetof(MediaSample, wStreamNum) == 4, "MediaSample layout");
static_assert(offsetof(MediaSample, wReserved) == 6, "MediaSample layout");
static_assert(offsetof(MediaSample, dwFlags) == 8, "MediaSample layout");
static_assert(offsetof(MediaSample, dwReserved) == 12, "MediaSample layout");
static_assert(offsetof(MediaSample, stime) == 16, "MediaSample layout");
static_assert(offsetof(MediaSample, duration) == 24, "MediaSample layout");
static_assert(offsetof(MediaSample, dwLength) == 32, "MediaSample layout");
static_assert(offsetof(MediaSample, pData) == 40, "MediaSample layout");
static_assert(sizeof(MediaSample) == 48, "MediaSample layout");
static_assert(offsetof(StreamInfo, nType) == 0, "StreamInfo layout");
static_assert(offsetof(StreamInfo, nWidth) == 16, "StreamInfo layout");
static_assert(offsetof(StreamInfo, nHeight) == 20, "StreamInfo layout");
static_assert(offsetof(StreamInfo, nChannels) == 32, "StreamInfo layout");
static_assert(offsetof(StreamInfo, nSampleRate) == 36, "StreamInfo layout");
static_assert(offsetof(StreamInfo, nBitsPerSample) == 40, "StreamInfo layout");
static_assert(sizeof(StreamInfo) == 44, "StreamInfo layout");

/* The decoder. Delete it through this interface; there is no close call.
 * Each operation is noexcept. */
class IStrovaDecoder {
public:
    virtual ~IStrovaDecoder() {} /* slot 0 */
    /* Opens a source; live marks a live stream. */
    virtual int32_t OpenUrl(const char* pszUrl, bool bLive) noexcept = 0; /* 1 */
    /* Probes and opens the streams; *pnCount is 1 or 2 components. */
    virtual int32_t GetStreamCount(int32_t* pnCount) noexcept = 0;                     /* 2 */
    virtual int32_t GetStreamInfo(int32_t nStreamNum, StreamInfo* pInfo) noexcept = 0; /* 3 */
    virtual int32_t StreamIoctl(int32_t nCommand, int32_t nArg1,
                                int32_t nArg2) noexcept = 0;           /* 4 */
    virtual int32_t StreamReserved(int32_t a, int32_t b) noexcept = 0; /* 5 */
    /* The next sample; also on a read failure (end of stream) a record comes
     * back, with nResult set and no data. Give every record to ReleaseFrame. */
    virtual int32_t GetNextFrame(MediaSample** ppSample) noexcept = 0; /* 6 */
    virtual void ReleaseFrame(MediaSample* pSample) noexcept = 0;      /* 7 */
    virtual int32_t GetDuration(int64_t* pnDuration) noexcept = 0;     /* 8 */
    virtual int32_t GetStartPos(int64_t* pnStartPos) noexcept = 0;     /* 9 */
    virtual bool IsLive() noexcept = 0;                                /* 10 */
    /* Recorded here, performed by the next GetNextFrame; nIgnored is not used. */
    virtual int32_t StreamSeek(int32_t nIgnored, int64_t nPosition) noexcept = 0; /* 11 */
    /* Bits per second, 0 when unknown. */
    virtual int32_t GetBitRate(int32_t* pnBitRate) noexcept = 0;                        /* 12 */
    virtual int32_t ConvertTimeToOffset(int64_t nTime, int64_t* pnOffset) noexcept = 0; /* 13 */
    virtual int32_t ConvertOffsetToTime(int64_t nOffset, int64_t* pnTime) noexcept = 0; /* 14 */
    /* 1 when StreamSeek will work: a file (or other source that can go
     * back) not opened as live, with or without a seek index. 0 for a live
     * source, a pipe or a streamed strv source, an HTTP server that has
     * answered a range request without honouring it, and before OpenUrl. */
    virtual int32_t CanRandomSeek() noexcept = 0;                              /* 15 */
    virtual void SetPictureAdjust(int32_t nType, int32_t nValue) noexcept = 0; /* 16 */
    virtual int32_t GetAudioCount(int32_t* pnCount) noexcept = 0;              /* 17 */
    /* Chooses the audio track (0 = first audio stream); returns 1. At
     * GetStreamCount the track flagged default is made current, else the first. */
    virtual int32_t SetAudioIndex(int32_t nIndex) noexcept = 0; /* 18 */
    /* The track's "title" metadata, else its "language", else "". nSize
     * counts the terminating NUL. */
    virtual int32_t GetAudioName(int32_t nIndex, char* pszName,
                                 int32_t nSize) noexcept = 0;                              /* 19 */
    virtual int32_t GetSubtitleCount(int32_t* pnCount) noexcept = 0;                       /* 20 */
    virtual int32_t EnableSubtitle(int32_t bEnable, StrovaWindow hNotifyWnd) noexcept = 0; /* 21 */
    /* After a seek: where the first samples really start, relative to the
     * requested position, 100 ns. */
    virtual int32_t GetSyncOffset(int64_t* pnSyncOffset) noexcept = 0; /* 22 */
};
#else
typedef struct IStrovaDecoder IStrovaDecoder;
#endif

/*
 * For hosts not written in C++: the object's first member points to this
 * table. Every entry takes the object as its first argument. Slot 0, the
 * virtual destructor, takes two entries under this platform's C++ ABI: the
 * first destroys without freeing, the second (Delete) destroys and frees;
 * a host uses only Delete. Slots 1 to 22 follow in order.
 */
typedef struct IStrovaDecoderVtbl {
    void (*DestroyOnly)(IStrovaDecoder* self);
    void (*Delete)(IStrovaDecoder* self);
    int32_t (*OpenUrl)(IStrovaDecoder* self, const char* pszUrl, bool bLive);
    int32_t (*GetStreamCount)(IStrovaDecoder* self, int32_t* pnCount);
    int32_t (*GetStreamInfo)(IStrovaDecoder* self, int32_t nStreamNum, StreamInfo* pInfo);
    int32_t (*StreamIoctl)(IStrovaDecoder* self, int32_t nCommand, int32_t nArg1, int32_t nArg2);
    int32_t (*StreamReserved)(IStrovaDecoder* self, int32_t a, int32_t b);
    int32_t (*GetNextFrame)(IStrovaDecoder* self, MediaSample** ppSample);
    void (*ReleaseFrame)(IStrovaDecoder* self, MediaSample* pSample);
    int32_t (*GetDuration)(IStrovaDecoder* self, int64_t* pnDuration);
    int32_t (*GetStartPos)(IStrovaDecoder* self, int64_t* pnStartPos);
    bool (*IsLive)(IStrovaDecoder* self);
    int32_t (*StreamSeek)(IStrovaDecoder* self, int32_t nIgnored, int64_t nPosition);
    int32_t (*GetBitRate)(IStrovaDecoder* self, int32_t* pnBitRate);
    int32_t (*ConvertTimeToOffset)(IStrovaDecoder* self, int64_t nTime, int64_t* pnOffset);
    int32_t (*ConvertOffsetToTime)(IStrovaDecoder* self, int64_t nOffset, int64_t* pnTime);
    int32_t (*CanRandomSeek)(IStrovaDecoder* self);
    void (*SetPictureAdjust)(IStrovaDecoder* self, int32_t nType, int32_t nValue);
    int32_t (*GetAudioCount)(IStrovaDecoder* self, int32_t* pnCount);
    int32_t (*SetAudioIndex)(IStrovaDecoder* self, int32_t nIndex);
    int32_t (*GetAudioName)(IStrovaDecoder* self, int32_t nIndex, char* pszName, int32_t nSize);
    int32_t (*GetSubtitleCount)(IStrovaDecoder* self, int32_t* pnCount);
    int32_t (*EnableSubtitle)(IStrovaDecoder* self, int32_t bEnable, StrovaWindow hNotifyWnd);
    int32_t (*GetSyncOffset)(IStrovaDecoder* self, int64_t* pnSyncOffset);
} IStrovaDecoderVtbl;

/* The table of a decoder, for C hosts. */
#define MEDLOX_VTBL(decoder) (*(const IStrovaDecoderVtbl* const*)(decoder))

/* Once per process, before the first OpenUrl: makes FFmpeg ready and
 * switches the strv protocol on. Returns 0. */
MEDLOX_EXTERN_C MEDLOX_EXPORT int32_t InitFFMPEG(void);

/* A new decoder in *ppDecoder. Returns 0, MEDLOX_E_INVALID_ARGUMENT for a
 * null pointer, MEDLOX_E_OUT_OF_MEMORY (and *ppDecoder untouched). */
MEDLOX_EXTERN_C MEDLOX_EXPORT int32_t CreateDecoder(IStrovaDecoder** ppDecoder);

#endif
