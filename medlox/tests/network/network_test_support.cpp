// SPDX-License-Identifier: LGPL-2.1-or-later
#include "network_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "test_media.h"

namespace network_test {

// Builds what a network case needs: generated media, a local server process that hands it out, a
// configured decoder and a timed play of a URL. MediaFolder makes the files with ffmpeg on first
// use, and Server starts Python on that folder and reads its two ports from the first output line.
// Play then takes a decoder through open, probe and read, and records where it ended, the longest
// call and running hashes of the samples. HardLimit runs beside a case on its own thread and ends
// the process if the case outlasts its limit.
HardLimit::HardLimit(std::chrono::seconds limit) {
    thread_ = std::thread([this, limit] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before waiting and after each wake-up, so a case that finished
        // before this thread got the lock is noticed at once. The result is false only when the
        // time ran out with finished_ still unset.
        if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "hard time limit of %lld s reached: the case hangs\n",
                         static_cast<long long>(limit.count()));
            // _Exit runs no destructors or atexit handlers, since these could block on the very
            // call that hangs.
            std::_Exit(3);
        }
    });
}

HardLimit::~HardLimit() {
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // thread's test of finished_ and its wait, where it would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    // The thread uses this object's members, so it must end before they go; destroying a joinable
    // std::thread would also terminate the process.
    thread_.join();
}

namespace {

void Ffmpeg(const std::vector<std::string>& args) {
    // ffmpeg must neither read the test's input nor ask before overwriting. With only errors
    // logged, the captured output is short enough to go into the exception.
    std::vector<std::string> full = {"-nostdin", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    std::string output;
    if (test_support::RunProgram("/usr/bin/ffmpeg", full, {}, &output) != 0) {
        throw std::runtime_error("ffmpeg failed: " + output);
    }
}

// 160x120 h264 with a key frame each second and AAC, in MPEG-TS.
const std::string& Clip(const std::string& name, int seconds) {
    const std::string duration = std::to_string(seconds);
    return core_test::MakeMedia(
        name, {"-f",        "lavfi",
               "-i",        "testsrc=size=160x120:rate=25:duration=" + duration,
               "-f",        "lavfi",
               "-i",        "sine=frequency=440:sample_rate=22050:duration=" + duration,
               "-c:v",      "libx264",
               "-g",        "25",
               "-bf",       "0",
               "-b:v",      "300k",
               "-c:a",      "aac",
               "-b:a",      "32k",
               "-muxdelay", "0"});
}

}  // namespace

const test_support::TempDir& MediaFolder() {
    // The static reference makes the files once per process. If a step throws, the initialization
    // counts as not done and the next call runs it again, overwriting what is there.
    static const test_support::TempDir& folder = []() -> const test_support::TempDir& {
        static test_support::TempDir dir;
        const std::string& clip = Clip("net_clip.ts", 2);
        Ffmpeg({"-i", clip, "-c", "copy", dir / "clip.ts"});
        Ffmpeg({"-i", clip, "-c", "copy", "-movflags", "+faststart", dir / "clip.mp4"});
        Ffmpeg({"-i", Clip("net_long_clip.ts", 20), "-c", "copy", dir / "long.ts"});
        const std::string& long_clip = Clip("net_hls_clip.ts", 6);
        for (const char* prefix : {"vod", "live"}) {
            // Copied streams can only be cut at key frames. The clip has 25 frames a second and a
            // key frame every 25, so the 6 s give six one-second segments, numbered from 000.
            Ffmpeg({"-i", long_clip, "-c", "copy", "-f", "hls", "-hls_time", "1",
                    "-hls_playlist_type", "vod", "-hls_segment_filename",
                    dir / (std::string(prefix) + "%03d.ts"),
                    dir / (std::string(prefix) + ".m3u8")});
        }
        return dir;
    }();
    return folder;
}

Server::Server() {
    process_ = std::make_unique<test_support::ChildProcess>(
        "/usr/bin/python3", std::vector<std::string>{MEDLOX_NETWORK_SERVER, MediaFolder().path()});
    std::string line;
    // Waits for a line such as "PORTS 8001 8002"; both numbers must parse, or the constructor
    // throws with the line it got.
    if (!process_->ReadLine(&line) ||
        std::sscanf(line.c_str(), "PORTS %d %d", &http_port_, &silent_port_) != 2) {
        throw std::runtime_error("the test server did not start: " + line);
    }
}

Server::~Server() { process_->Wait(); }

std::string Server::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string Server::SilentUrl(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(silent_port_) + path;
}

// Asks the server itself: "/clip.ts" is looked up as "/count/clip.ts". Gives -1 when the request
// fails or the answer is empty, so 0 remains a real count.
int Server::Requests(const std::string& path) const {
    AVIOContext* io = nullptr;
    if (avio_open(&io, Url("/count" + path).c_str(), AVIO_FLAG_READ) < 0) return -1;
    char text[32] = {0};
    // Reading at most 31 of the 32 zeroed bytes leaves a terminator for atoi.
    const int size = avio_read(io, reinterpret_cast<unsigned char*>(text), sizeof text - 1);
    avio_closep(&io);
    return size > 0 ? std::atoi(text) : -1;
}

Decoder MakeDecoder(int timeout_seconds) {
    InitFFMPEG();
    Decoder decoder = decoder_test::NewDecoder();
    if (!decoder) throw std::runtime_error("CreateDecoder failed");
    // Set before the decoder is handed out, so the timeout is in place when the caller opens a
    // URL.
    decoder->StreamIoctl(STREAM_CMD_SET_NETWORK_TIMEOUT, timeout_seconds, 0);
    return decoder;
}

const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::kOpen:
            return "open";
        case Stage::kProbe:
            return "probe";
        default:
            return "read";
    }
}

// Passing the previous result as `hash` continues it: hashing "ab" and then "c" gives the same
// value as "abc", so the split into samples does not matter. The product wraps modulo 2^64, as
// FNV-1a expects.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash) {
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PlayResult Play(IStrovaDecoder* decoder, const std::string& url, bool live, int max_pictures) {
    PlayResult result;
    auto began = std::chrono::steady_clock::now();
    result.status = decoder->OpenUrl(url.c_str(), live);
    result.seconds = SecondsSince(began);
    if (result.status != MEDLOX_OK) return result;

    // The stage moves on before the call it names, so an early return reports the step that
    // failed.
    result.stage = Stage::kProbe;
    int32_t count = 0;
    began = std::chrono::steady_clock::now();
    result.status = decoder->GetStreamCount(&count);
    result.seconds = std::max(result.seconds, SecondsSince(began));
    if (result.status != MEDLOX_OK) return result;
    // Stays -1 without a video stream, and then each sample counts as sound. With several video
    // streams the last one is taken.
    int video_number = -1;
    for (int32_t number = 0; number < count; ++number) {
        StreamInfo info{};
        decoder->GetStreamInfo(number, &info);
        if (info.nType == 0) video_number = number;
    }

    result.stage = Stage::kRead;
    // Hashing no bytes returns the default start value, which the calls below then carry forward.
    result.picture_hash = Fnv1a(nullptr, 0);
    result.sound_hash = Fnv1a(nullptr, 0);
    // The longest call counts: a stall can be spent in a call that still returns a
    // sample the demuxer held, before the next one reports the failure.
    for (;;) {
        MediaSample* sample = nullptr;
        began = std::chrono::steady_clock::now();
        result.status = decoder->GetNextFrame(&sample);
        result.seconds = std::max(result.seconds, SecondsSince(began));
        if (result.status == MEDLOX_OK && sample != nullptr) {
            if (sample->wStreamNum == video_number) {
                ++result.pictures;
                result.picture_hash = Fnv1a(sample->pData, sample->dwLength, result.picture_hash);
            } else {
                ++result.sounds;
                result.sound_hash = Fnv1a(sample->pData, sample->dwLength, result.sound_hash);
            }
        }
        // The sample goes back before either return below, and only after its data was hashed.
        decoder->ReleaseFrame(sample);
        if (result.status != MEDLOX_OK) return result;
        // Stopping here leaves the status at MEDLOX_OK and the decoder open, so a caller can go on
        // reading from the same place.
        if (max_pictures > 0 && result.pictures >= max_pictures) return result;
    }
}

}  // namespace network_test
