// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_STREAM_DETAILS_H
#define MEDLOX_STREAM_DETAILS_H

/*
 * What a host needs beyond StreamInfo to present a component: how to show
 * a picture (its pixel shape, its rotation, its colour, whether it is a
 * cover), which codec a stream has, and the flags and language of a track.
 *
 * The record is versioned by its size: the caller sets cbSize to the size
 * of the record it knows (sizeof(StreamDetails) of its header) before the
 * call. Later versions only add fields at the end; a caller that knows an
 * earlier, smaller record gets its first cbSize bytes filled and nothing
 * beyond them. cbSize below MEDLOX_STREAM_DETAILS_MIN_SIZE or above the
 * library's sizeof(StreamDetails) is refused with
 * MEDLOX_E_INVALID_ARGUMENT and nothing is written.
 *
 * Usable from C and C++. Available from the library's MEDLOX_4.1 version on.
 */

#include <stdint.h>

#include "medlox/decoder.h"
#include "medlox/export.h"

/* The matrix and range a picture's YUV samples are read with: the RGB
 * outputs convert with them (the YUV outputs are limited range). */
enum { MEDLOX_MATRIX_BT601 = 601, MEDLOX_MATRIX_BT709 = 709 };
enum { MEDLOX_RANGE_LIMITED = 0, MEDLOX_RANGE_FULL = 1 };

/* GetStreamDetails' stream argument for audio track n of the track list
 * (SetAudioIndex numbering), current or not. */
#define MEDLOX_DETAILS_AUDIO_TRACK(n) (0x100 + (n))

/* 128 bytes in this version. Texts are NUL-terminated UTF-8, cut to fit. */
typedef struct StreamDetails {
    uint32_t cbSize;      /* set by the caller: the size of the record it knows */
    int32_t nType;        /* 0 video, 1 audio, as in StreamInfo */
    int32_t nStreamIndex; /* the container's stream index */
    char szCodec[24];     /* the codec's short name: "h264", "aac", "png", ... */
    int32_t bDefault;     /* the track is flagged default */
    int32_t bForced;      /* the track is flagged forced */
    char szLanguage[8];   /* the "language" tag ("eng", "deu"), or "" */

    /* Video; 0 for audio. */
    int32_t nSarNum;        /* sample (pixel) aspect ratio, 1:1 when the stream */
    int32_t nSarDen;        /* says nothing: 64:45 for a 16:9 720x576 picture */
    int32_t nRotation;      /* degrees to turn the picture clockwise for display: 0, 90, 180, 270 */
    int32_t nDisplayWidth;  /* the picture's size as shown: its coded width at */
    int32_t nDisplayHeight; /* the sample aspect ratio, then turned by nRotation */
    int32_t nColourMatrix;  /* MEDLOX_MATRIX_: BT.709 when tagged so, else BT.601 */
    int32_t nColourRange;   /* MEDLOX_RANGE_: full when tagged so or a "J" format */
    int32_t nFrameRateNum;  /* pictures per second as a fraction; 0/1 unknown */
    int32_t nFrameRateDen;
    int32_t bAttachedPicture; /* a cover or thumbnail: one picture, at the sound's time */

    /* Audio; 0 and "" for video. */
    int32_t nSourceChannels;  /* the source's channels (StreamInfo tells the PCM's) */
    char szChannelLayout[32]; /* the source's layout: "stereo", "5.1(side)", ...; FFmpeg's
                                 default for the count when the source names none */
} StreamDetails;

/* cbSize must at least hold cbSize and nType. */
#define MEDLOX_STREAM_DETAILS_MIN_SIZE 8

/* Fills *pDetails for a component of a decoder made by CreateDecoder:
 * nStreamNum 0 .. count - 1 as in GetStreamInfo, or
 * MEDLOX_DETAILS_AUDIO_TRACK(n). Returns 0; MEDLOX_E_INVALID_ARGUMENT for
 * a null pointer or a wrong cbSize; MEDLOX_E_STREAM_OUT_OF_RANGE for a
 * component or track that does not exist (also before GetStreamCount).
 * Takes the decoder's lock. */
MEDLOX_EXTERN_C MEDLOX_EXPORT int32_t GetStreamDetails(IStrovaDecoder* pDecoder, int32_t nStreamNum,
                                                       StreamDetails* pDetails);

#ifdef __cplusplus
#include <stddef.h>
static_assert(offsetof(StreamDetails, szCodec) == 12, "StreamDetails layout");
static_assert(offsetof(StreamDetails, nSarNum) == 52, "StreamDetails layout");
static_assert(offsetof(StreamDetails, nSourceChannels) == 92, "StreamDetails layout");
static_assert(sizeof(StreamDetails) == 128, "StreamDetails layout");
#endif

#endif
