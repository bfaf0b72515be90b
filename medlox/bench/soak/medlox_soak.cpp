// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-soak: a host that runs Medlox for a long time in one process and
// samples its resident memory and open descriptors as it goes, so that a
// leak shows as a rising curve. Built, like medlox-play, against the public
// headers and the two shared libraries only.
//
//   medlox-soak loop --samples N [--every K] [--csv FILE] SOURCE
//       decodes SOURCE over and over, seeking back to its start at each
//       end as a host looping a clip does, until N samples came out;
//   medlox-soak decoders --count N [--every K] [--csv FILE] SOURCE
//       creates a decoder, opens SOURCE, reads a few samples and deletes
//       the decoder, N times.
//
// The CSV has one row per K samples (or decoders), the first before any:
// count, resident KiB, open descriptors, seconds since the start.

extern "C" {
#include <libavutil/error.h>
}

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <medlox/decoder.h>

namespace {

// Samples each decoder of the decoders mode reads before it is deleted.
constexpr int kSamplesPerDecoder = 3;

using DecoderPtr = std::unique_ptr<IStrovaDecoder>;

struct Options {
    std::string mode;
    std::string source;
    std::string csv_path;
    int64_t count = 0;
    int64_t every = 0;  // 0: count / 200
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

int64_t ParseCount(const std::string& name, const char* text) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 1) {
        Fail(name + ": expected a whole number of at least 1, got '" + text + "'");
    }
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        Fail(
            "usage: medlox-soak loop|decoders --samples N|--count N [--every K] [--csv FILE] "
            "SOURCE");
    }
    options.mode = argv[1];
    if (options.mode != "loop" && options.mode != "decoders") {
        Fail("unknown mode '" + options.mode + "' (loop or decoders)");
    }
    const std::string count_option = options.mode == "loop" ? "--samples" : "--count";
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == count_option && has_value) {
            options.count = ParseCount(argument, argv[++i]);
        } else if (argument == "--every" && has_value) {
            options.every = ParseCount(argument, argv[++i]);
        } else if (argument == "--csv" && has_value) {
            options.csv_path = argv[++i];
        } else if (argument.rfind("--", 0) != 0 && options.source.empty()) {
            options.source = argument;
        } else {
            Fail("unexpected argument '" + argument + "'");
        }
    }
    if (options.count == 0 || options.source.empty()) {
        Fail(count_option + " N and a SOURCE are needed");
    }
    if (options.every == 0) {
        options.every = options.count / 200 > 0 ? options.count / 200 : 1;
    }
    return options;
}

int64_t ResidentKiB() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        Fail("cannot read /proc/self/statm");
    }
    long long size = 0;
    long long resident = 0;
    int fields = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    if (fields != 2) {
        Fail("cannot parse /proc/self/statm");
    }
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

int OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        Fail("cannot list /proc/self/fd");
    }
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(folder);
    return count - 1;  // the listing's own descriptor
}

// Writes one row per sampling point; the file is flushed at every row so a
// run that is stopped early still leaves its curve.
class Recorder {
public:
    explicit Recorder(const std::string& path) : started_(std::chrono::steady_clock::now()) {
        if (!path.empty()) {
            file_ = std::fopen(path.c_str(), "w");
            if (file_ == nullptr) {
                Fail("cannot write " + path);
            }
            std::fputs("count,rss_kib,fds,seconds\n", file_);
        }
    }
    ~Recorder() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Sample(int64_t count) {
        int64_t rss = ResidentKiB();
        int fds = OpenDescriptors();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (file_ != nullptr) {
            std::fprintf(file_, "%lld,%lld,%d,%.3f\n", static_cast<long long>(count),
                         static_cast<long long>(rss), fds, seconds);
            std::fflush(file_);
        }
        last_seconds_ = seconds;
    }
    double seconds() const { return last_seconds_; }

private:
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    double last_seconds_ = 0;
};

std::string Status(int32_t status) { return "status " + std::to_string(status); }

DecoderPtr Open(const std::string& source) {
    IStrovaDecoder* raw = nullptr;
    if (int32_t status = CreateDecoder(&raw); status != MEDLOX_OK) {
        Fail("CreateDecoder: " + Status(status));
    }
    DecoderPtr decoder(raw);
    if (int32_t status = decoder->OpenUrl(source.c_str(), false); status != MEDLOX_OK) {
        Fail("OpenUrl " + source + ": " + Status(status));
    }
    int32_t components = 0;
    if (int32_t status = decoder->GetStreamCount(&components); status != MEDLOX_OK) {
        Fail("GetStreamCount: " + Status(status));
    }
    for (int32_t number = 0; number < components; ++number) {
        StreamInfo info{};
        if (int32_t status = decoder->GetStreamInfo(number, &info); status != MEDLOX_OK) {
            Fail("GetStreamInfo: " + Status(status));
        }
    }
    // RGB output, so that every picture also goes through the converter.
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, VIDEO_OUTPUT_RGB32, 0);
    return decoder;
}

// One GetNextFrame with its ReleaseFrame: true for a sample, false at the end.
bool NextSample(IStrovaDecoder& decoder) {
    MediaSample* sample = nullptr;
    int32_t status = decoder.GetNextFrame(&sample);
    decoder.ReleaseFrame(sample);
    if (status == AVERROR_EOF) {
        return false;
    }
    if (status != MEDLOX_OK) {
        Fail("GetNextFrame: " + Status(status));
    }
    return true;
}

void Loop(const Options& options, Recorder& recorder) {
    DecoderPtr decoder = Open(options.source);
    int64_t start = 0;
    decoder->GetStartPos(&start);
    int64_t samples = 0;
    int64_t passes = 1;
    recorder.Sample(0);
    while (samples < options.count) {
        if (!NextSample(*decoder)) {
            if (int32_t status = decoder->StreamSeek(0, start); status != MEDLOX_OK) {
                Fail("StreamSeek to the start: " + Status(status));
            }
            ++passes;
            continue;
        }
        ++samples;
        if (samples % options.every == 0 || samples == options.count) {
            recorder.Sample(samples);
        }
    }
    std::printf("loop: %lld samples in %lld passes over %s, %.1f s\n",
                static_cast<long long>(samples), static_cast<long long>(passes),
                options.source.c_str(), recorder.seconds());
}

void Decoders(const Options& options, Recorder& recorder) {
    recorder.Sample(0);
    for (int64_t made = 1; made <= options.count; ++made) {
        DecoderPtr decoder = Open(options.source);
        for (int i = 0; i < kSamplesPerDecoder && NextSample(*decoder); ++i) {
        }
        decoder.reset();
        if (made % options.every == 0 || made == options.count) {
            recorder.Sample(made);
        }
    }
    std::printf("decoders: %lld created, opened, read and deleted on %s, %.1f s\n",
                static_cast<long long>(options.count), options.source.c_str(), recorder.seconds());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options = ParseOptions(argc, argv);
        if (int32_t status = InitFFMPEG(); status != MEDLOX_OK) {
            Fail("InitFFMPEG: " + Status(status));
        }
        Recorder recorder(options.csv_path);
        if (options.mode == "loop") {
            Loop(options, recorder);
        } else {
            Decoders(options, recorder);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "medlox-soak: %s\n", error.what());
        return 1;
    }
}
