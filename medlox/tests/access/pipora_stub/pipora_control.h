// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Control of the stand-in stream I/O library that the access tests build as
// libPipora.so. Streams are registered under numeric identifiers; each
// GetStream hands out a new stream object for a registered identifier.

#include <cstdint>
#include <string>

#define PIPORA_STUB_API __attribute__((visibility("default")))

namespace pipora_stub {

struct StreamSpec {
    // Served bytes; with serve_opened_file the file named in Open instead.
    std::string data;
    bool serve_opened_file = false;
    bool streamed = false;  // IsStreamed answers 1
    int max_read = 0;       // when set, no Read gives more bytes than this
    int read_delay_ms = 0;  // each Read takes this long, as over a slow network
    int open_result = 0;    // non-zero: Open fails with it
    int read_result = 0;    // non-zero: Read fails with it
    int size_result = 0;    // GetSize returns it (the size is stored anyway when >= 0)
    int seek_result = 0;    // non-zero: Seek fails with it
    bool fault_in_open = false;
    bool fault_in_read = false;
    bool fault_in_seek = false;
    bool fault_in_close = false;
};

struct Counts {
    int gets = 0;  // stream objects handed out
    int opens = 0;
    int closes = 0;
    int releases = 0;        // ReleaseStream
    int releases_by_id = 0;  // ReleaseStreamById
    int bad_releases = 0;    // a release of nothing outstanding
    int outstanding = 0;     // handed out and not released
};

struct LastOpen {
    std::string text;
    bool live = false;
};

PIPORA_STUB_API void Reset();
PIPORA_STUB_API void AddStream(int ioid, const StreamSpec& spec);
// Changes a registered stream's spec; streams already open see it too.
PIPORA_STUB_API void UpdateStream(int ioid, const StreamSpec& spec);
PIPORA_STUB_API Counts GetCounts();
PIPORA_STUB_API LastOpen GetLastOpen(int ioid);
// When set, CreateIOManager fails with this code.
PIPORA_STUB_API void SetCreateResult(int result);

}  // namespace pipora_stub
