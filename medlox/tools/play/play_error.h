// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// How medlox-play ends: the exit codes, and the one error type that carries
// a code and a one-line message up to main.

#include <cstdint>
#include <stdexcept>
#include <string>

enum ExitCode : int {
    kExitOk = 0,
    kExitUnexpected = 1,  // a fault of medlox-play itself
    kExitBadArgument = 2,
    kExitOpenFailed = 3,    // OpenUrl, GetStreamCount or GetStreamInfo failed
    kExitDecodeFailed = 4,  // GetNextFrame failed before the end of the stream
    kExitOutputFailed = 5   // an output file could not be written
};

class PlayError : public std::runtime_error {
public:
    PlayError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

// A decoder status as text: the library's own codes by meaning, FFmpeg's
// codes through av_strerror; the number is always part of it.
std::string StatusText(int32_t status);

// The one line for a network that went silent: "no data from the network
// for 10 s".
std::string NetworkTimeoutText(int32_t seconds);
