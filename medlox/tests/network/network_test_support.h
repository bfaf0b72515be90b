// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// What the network tests share: the misbehaving server on 127.0.0.1, the
// media it serves, a hard time limit per case, and a host's play of a URL.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "child_process.h"
#include "decoder_test_support.h"
#include "medlox/decoder.h"
#include "temp_dir.h"

namespace network_test {

// Ends the process when a case runs longer than its limit, so that a
// regression that hangs fails instead of holding the suite.
class HardLimit {
public:
    explicit HardLimit(std::chrono::seconds limit);
    ~HardLimit();
    HardLimit(const HardLimit&) = delete;
    HardLimit& operator=(const HardLimit&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// The media of the cases, in a folder of this process: clip.ts (h264 and
// AAC in MPEG-TS, 2 s, 50 pictures), clip.mp4 (the same in MP4 with its
// index first), long.ts (the same, 20 s: its probe ends long before its
// middle), vod.m3u8 with vodNNN.ts (6 one-second segments), and liveNNN.ts
// (the same segments for the live playlist).
const test_support::TempDir& MediaFolder();
constexpr int kClipPictures = 50;

// The server of misbehaving_server.py on MediaFolder() (made first),
// started for one case and stopped with it.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // http://127.0.0.1:PORT + path.
    std::string Url(const std::string& path) const;
    // How many requests a path had so far.
    int Requests(const std::string& path) const;
    // scheme://127.0.0.1:PORT + path, on a port that accepts and never
    // answers.
    std::string SilentUrl(const std::string& scheme, const std::string& path) const;

private:
    std::unique_ptr<test_support::ChildProcess> process_;
    int http_port_ = 0;
    int silent_port_ = 0;
};

using Decoder = decoder_test::DecoderPtr;

// A decoder with the network timeout set (0: the default).
Decoder MakeDecoder(int timeout_seconds);

enum class Stage { kOpen, kProbe, kRead };
const char* StageName(Stage stage);

struct PlayResult {
    Stage stage = Stage::kOpen;  // where it ended
    int32_t status = 0;          // what ended it
    double seconds = 0;          // the longest call
    int pictures = 0;
    int sounds = 0;
    uint64_t picture_hash = 0;  // FNV-1a over the pictures, YV12
    uint64_t sound_hash = 0;    // over the PCM
};

// Plays a URL as a host does, up to its end or first failure, or until
// `max_pictures` (0: all) pictures came.
PlayResult Play(IStrovaDecoder* decoder, const std::string& url, bool live, int max_pictures = 0);

uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 14695981039346656037ull);

double SecondsSince(std::chrono::steady_clock::time_point start);

// Names the instances of a table of cases after their `name`.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace network_test
