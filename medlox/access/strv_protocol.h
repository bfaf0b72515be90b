// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "medlox/stream_io.h"

// The strv protocol: FFmpeg reads the stream objects of the stream I/O
// library through these routines. strv://anything?live=1&IOID=n opens a live
// stream, strv://path?file=1&IOID=n a stored file.

constexpr const char kStrvScheme[] = "strv:";
// Longest URL accepted, without its terminator.
constexpr size_t kStrvMaxUrlLength = 2047;

// Stands in for FFmpeg's URL context of one open strv source.
struct StrvContext {
    IIOStream* stream = nullptr;  // taken from the manager in strv_open
    bool is_streamed = false;     // true: FFmpeg must not seek
    // The format context's interrupt callback: a read asks it before it calls
    // the stream library, as FFmpeg's own protocols do before they wait.
    AVIOInterruptCB interrupt = {nullptr, nullptr};
};

// What a strv URL asks for.
struct StrvUrl {
    int ioid = 0;
    std::string cut_url;    // the URL without "&IOID=..."
    std::string open_text;  // what the stream is opened with
    bool live = false;
};

// Splits a URL by the strv rules. False when it has no "&IOID=".
bool ParseStrvUrl(const char* url, StrvUrl* parsed);

// True for a URL of the strv scheme.
bool IsStrvUrl(const char* url);

// InitFFMPEG switches the protocol on; until then strv URLs go to FFmpeg
// unchanged (and fail there).
void EnableStrvProtocol();
bool StrvProtocolEnabled();

// 0, or -9272 / -9271 / -9270, or the error of IIOStream::Open. On success
// the context holds the stream. Flags are not looked at.
int strv_open(StrvContext* h, const char* url, int flags);

// FFmpeg's read callback (opaque is the StrvContext): the bytes read,
// AVERROR_EOF at the end (a read of 0 bytes that succeeded), AVERROR(EIO)
// when the stream reports an error, AVERROR_EXIT without calling the
// library when the interrupt callback says so, or -10000 without a stream.
int strv_read(void* opaque, uint8_t* buf, int size);

// FFmpeg's seek callback: the new position, the size for AVSEEK_SIZE, or the
// stream's error; -10000 without a stream.
int64_t strv_seek(void* opaque, int64_t pos, int whence);

// Closes the stream and hands it back to the manager. 0, or -10000 without
// a stream.
int strv_close(StrvContext* h);
