// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-first-picture [--rounds N] [--file FILE]... [--live FILE]
//
// The time from opening a source to its first decoded picture: Medlox
// (CreateDecoder and OpenUrl; GetStreamCount, GetStreamInfo and the output
// type; GetNextFrame until a picture comes) beside FFmpeg alone
// (avformat_open_input; avformat_find_stream_info and the video decoder's
// open; decoding until the first picture). --file sources are read from
// disk; a --live source is served as a strv live stream by the stand-in
// stream I/O library, and the bare peer reads the same stream object through
// a non-seekable I/O context of its own. Both take FFmpeg's default probe
// settings. Runs are interleaved, round after round; the fastest of each is
// shown with its steps, and the median beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bare_decoder.h"
#include "medlox/stream_io.h"
#include "medlox_host_calls.h"
#include "pipora_control.h"

extern "C" int CreateIOManager(IIOManager** manager);

namespace {

constexpr int kLiveIoid = 4711;
constexpr char kLiveUrl[] = "strv://bench-channel?live=1";

using Clock = std::chrono::steady_clock;

// Milliseconds of the three steps: open, stream set-up, first picture.
struct Steps {
    double open = 0;
    double setup = 0;
    double first_picture = 0;
    int samples_before = 0;  // samples other than pictures delivered before the first picture
    double total() const { return open + setup + first_picture; }
};

double MillisecondsSince(Clock::time_point* mark) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - *mark).count();
    *mark = now;
    return ms;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "medlox-first-picture: %s\n", message.c_str());
    std::exit(1);
}

Steps MedloxFirstPicture(const std::string& url, bool live) {
    Steps steps;
    Clock::time_point mark = Clock::now();
    medlox_host::Setup setup = medlox_host::CreateAndOpen(url, live);
    steps.open = MillisecondsSince(&mark);
    if (!setup.error.empty() || !medlox_host::PrepareStreams(setup, VIDEO_OUTPUT_YV12)) {
        Fail(url + ": " + setup.error);
    }
    steps.setup = MillisecondsSince(&mark);
    for (;;) {
        std::string error;
        medlox_host::Taken taken = medlox_host::TakeSample(setup, &error);
        if (taken == medlox_host::Taken::kVideo) {
            break;
        }
        if (taken != medlox_host::Taken::kOther) {
            Fail(url + ": no picture " + error);
        }
        ++steps.samples_before;
    }
    steps.first_picture = MillisecondsSince(&mark);
    return steps;
}

// The stand-in library's stream object, opened live, read through a
// non-seekable I/O context as FFmpeg reads the strv input.
class LiveStream {
public:
    LiveStream() {
        IIOManager* manager = nullptr;
        if (CreateIOManager(&manager) != 0 ||
            (stream_ = manager->GetStream(kLiveIoid)) == nullptr) {
            Fail("the stand-in stream library has no live stream");
        }
        manager_ = manager;
        if (stream_->Open(kLiveUrl, true) != 0 || !(io_ = bare::ReadOnlyIo::Make(stream_, Read))) {
            Fail("cannot open the live stream");
        }
    }
    ~LiveStream() {
        io_.reset();
        stream_->Close();
        manager_->ReleaseStream(stream_);
    }
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    AVIOContext* io() const { return io_->context(); }

private:
    static int Read(void* opaque, uint8_t* buffer, int size) {
        int bytes_read = 0;
        if (static_cast<IIOStream*>(opaque)->Read(buffer, size, &bytes_read) != 0 ||
            bytes_read <= 0) {
            return AVERROR_EOF;
        }
        return bytes_read;
    }

    IIOManager* manager_ = nullptr;
    IIOStream* stream_ = nullptr;
    std::unique_ptr<bare::ReadOnlyIo> io_;
};

Steps BareFirstPicture(const std::string& url, bool live) {
    Steps steps;
    std::string error;
    Clock::time_point mark = Clock::now();
    // Opening the live stream is part of the open, as it is in OpenUrl.
    std::unique_ptr<LiveStream> stream = live ? std::make_unique<LiveStream>() : nullptr;
    std::unique_ptr<bare::BareDecoder> decoder =
        bare::BareDecoder::Open(url, stream ? stream->io() : nullptr, &error);
    steps.open = MillisecondsSince(&mark);
    if (!decoder || !decoder->Probe(&error)) {
        Fail(url + ": " + error);
    }
    steps.setup = MillisecondsSince(&mark);
    if (!decoder->is_video() || !decoder->Next()) {
        Fail(url + ": no picture");
    }
    steps.first_picture = MillisecondsSince(&mark);
    return steps;
}

struct Source {
    std::string name;
    std::function<Steps()> medlox;
    std::function<Steps()> bare;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string StepsText(const Steps& steps) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", steps.open, steps.setup,
                  steps.first_picture);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    std::vector<Source> sources;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--file") {
            sources.push_back({BaseName(value) + ", local file",
                               [value] { return MedloxFirstPicture(value, false); },
                               [value] { return BareFirstPicture(value, false); }});
        } else if (option == "--live") {
            pipora_stub::StreamSpec spec;
            spec.data = ReadWholeFile(value);
            spec.streamed = true;
            pipora_stub::AddStream(kLiveIoid, spec);
            const std::string url = std::string(kLiveUrl) + "&IOID=" + std::to_string(kLiveIoid);
            sources.push_back({BaseName(value) + ", strv live stream",
                               [url] { return MedloxFirstPicture(url, true); },
                               [] { return BareFirstPicture(kLiveUrl, true); }});
        } else {
            Fail("unknown option " + option);
        }
    }
    if (sources.empty() || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: medlox-first-picture [--rounds N] [--file FILE]... [--live FILE]\n");
        return 2;
    }
    if (int32_t status = InitFFMPEG(); status != MEDLOX_OK) {
        Fail("InitFFMPEG: status " + std::to_string(status));
    }

    std::printf(
        "| source | Medlox (ms) | bare (ms) | Medlox / bare | Medlox median / bare median "
        "| Medlox open / set-up / first picture | bare open / probe / first picture "
        "| samples before the picture |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Source& source : sources) {
        // Once each first: the first open in a process pays for FFmpeg's
        // one-time table set-up.
        source.medlox();
        source.bare();
        Steps best_medlox{1e9, 0, 0, 0};
        Steps best_bare{1e9, 0, 0, 0};
        std::vector<double> medlox_totals;
        std::vector<double> bare_totals;
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool medlox_turn = (turn == 0) == (round % 2 == 0);
                const Steps steps = medlox_turn ? source.medlox() : source.bare();
                Steps& best = medlox_turn ? best_medlox : best_bare;
                (medlox_turn ? medlox_totals : bare_totals).push_back(steps.total());
                if (steps.total() < best.total()) {
                    best = steps;
                }
            }
        }
        std::printf("| %s | %.1f | %.1f | %.2f | %.2f | %s | %s | %d |\n", source.name.c_str(),
                    best_medlox.total(), best_bare.total(), best_medlox.total() / best_bare.total(),
                    Median(medlox_totals) / Median(bare_totals), StepsText(best_medlox).c_str(),
                    StepsText(best_bare).c_str(), best_medlox.samples_before);
    }
    std::printf("\nfastest of %d interleaved round(s) each; YV12 output\n", rounds);
    return 0;
}
