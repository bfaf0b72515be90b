// SPDX-License-Identifier: LGPL-2.1-or-later
// The strv URL parser and protocol routines on random URLs and random
// behaviour of the stand-in stream library: failing manager, opens, reads,
// seeks and sizes, short reads, streams that cannot seek, and failures
// switched on part-way. Each routine's result is checked against a model
// of the stream; or, in the other mode, FFmpeg reads the stream through
// OpenMediaInput. Either way every stream taken is handed back.
//
// Input: the URL up to a zero byte, then the stream's behaviour, its bytes
// and a list of operations (see below).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "access/media_input.h"
#include "access/strv_protocol.h"
#include "fuzz_bytes.h"
#include "medlox/decoder.h"
#include "pipora_control.h"

namespace {

constexpr size_t kMaxUrl = 2100;  // a little past the longest URL accepted
constexpr int kMaxOperations = 64;
constexpr int kMaxPackets = 32;

enum Flags : uint8_t {
    kStreamed = 1,
    kFailOpen = 2,
    kFailRead = 4,
    kFailSize = 8,
    kFailSeek = 16,
    kNoManager = 32,
    kThroughFFmpeg = 64,
    kOtherIoid = 128,
};

// A failure code: negative or positive, never 0.
int FailureCode(FuzzBytes* bytes) {
    // The byte is read as signed, so codes run from -128 to 127; 0 would mean success and becomes
    // -5.
    const int code = static_cast<int8_t>(bytes->Byte());
    return code != 0 ? code : -5;
}

// The parser's result, checked against what the URL holds.
bool CheckParser(const std::string& url, StrvUrl* parsed) {
    const size_t marker = url.find("&IOID=");
    const bool valid = ParseStrvUrl(url.c_str(), parsed);
    // The marker alone decides validity here; length is left to strv_open. For
    // "strv:a?live=1&IOID=7" the marker is at 13, so cut_url must be "strv:a?live=1" and live must
    // be true.
    FUZZ_CHECK(valid == (marker != std::string::npos));
    if (!valid) return false;
    FUZZ_CHECK(parsed->cut_url == url.substr(0, marker));
    FUZZ_CHECK(parsed->live == (parsed->cut_url.find("?live=1") != std::string::npos));
    // For a recorded stream open_text need only be some part of cut_url; for a live one it must be
    // the whole of it.
    FUZZ_CHECK(parsed->cut_url.find(parsed->open_text) != std::string::npos);
    if (parsed->live) FUZZ_CHECK(parsed->open_text == parsed->cut_url);
    return true;
}

// Direct calls of the routines, each checked against the stand-in's rules.
class ProtocolRun {
public:
    ProtocolRun(const pipora_stub::StreamSpec& spec, int ioid) : spec_(spec), ioid_(ioid) {}

    void Open(const std::string& url, const StrvUrl& parsed, bool parsed_ok, bool has_manager) {
        const int result = strv_open(&context_, url.c_str(), 0);
        int expected = 0;
        // The branches follow the order in which strv_open must notice failures: with a bad URL
        // and no manager at once, the URL error wins. A URL can parse and still be refused here
        // for its length.
        if (url.size() > kStrvMaxUrlLength || !parsed_ok) {
            expected = MEDLOX_E_STRV_INVALID_URL;
        } else if (!has_manager) {
            expected = MEDLOX_E_STRV_NO_MANAGER;
        } else if (parsed.ioid != ioid_) {
            expected = MEDLOX_E_STRV_NO_STREAM;
        } else {
            expected = spec_.open_result;
        }
        FUZZ_CHECK(result == expected);
        // Positive open results count as failures too, and a failed open must leave no stream
        // behind.
        if (result != 0) {
            FUZZ_CHECK(context_.stream == nullptr);
            FUZZ_CHECK(pipora_stub::GetCounts().outstanding == 0);
            return;
        }
        FUZZ_CHECK(context_.stream != nullptr);
        FUZZ_CHECK(context_.is_streamed == (parsed.live || spec_.streamed));
        const pipora_stub::LastOpen last = pipora_stub::GetLastOpen(ioid_);
        FUZZ_CHECK(last.text == parsed.open_text && last.live == parsed.live);
        // Set only after a successful open, so the model has no bytes to offer before that.
        data_ = spec_.data;
    }

    bool is_open() const { return context_.stream != nullptr; }

    void Read(int size) {
        std::vector<uint8_t> buffer(static_cast<size_t>(size));  // exactly what is asked for
        const int result = strv_read(&context_, buffer.data(), size);
        // The model's answer: with 10 bytes, position 8 and size 4096, count is 2, and the next
        // read finds 0 and must give AVERROR_EOF. The subtraction cannot wrap because position_
        // never passes the end.
        size_t count = std::min(static_cast<size_t>(size), data_.size() - position_);
        if (spec_.max_read > 0) count = std::min(count, static_cast<size_t>(spec_.max_read));
        // A failure set in the spec comes before the end-of-stream check, even at the end, and
        // leaves position_ where it was.
        if (spec_.read_result != 0) {
            FUZZ_CHECK(result == AVERROR(EIO));  // a lost stream is not its end
            return;
        }
        if (count == 0) {
            FUZZ_CHECK(result == AVERROR_EOF);
            return;
        }
        FUZZ_CHECK(result == static_cast<int>(count));
        FUZZ_CHECK(memcmp(buffer.data(), data_.data() + position_, count) == 0);
        position_ += count;
    }

    void Seek(int64_t offset, int whence, bool force) {
        const int64_t result = strv_seek(&context_, offset, whence | (force ? AVSEEK_FORCE : 0));
        // A size query leaves the position alone. Only a negative size_result is a failure, and it
        // must come back unchanged; zero or more gives the real size.
        if (whence == AVSEEK_SIZE) {
            FUZZ_CHECK(result == (spec_.size_result >= 0 ? static_cast<int64_t>(data_.size())
                                                         : spec_.size_result));
            return;
        }
        const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(position_)
                             : whence == SEEK_END ? static_cast<int64_t>(data_.size())
                                                  : 0;
        const int64_t target = base + offset;
        // With 100 bytes and position 40, SEEK_CUR by -50 gives -10 and must fail, while SEEK_END
        // by 0 gives 100 and is allowed. Neither the force flag nor spec_.streamed changes what is
        // expected.
        if (spec_.seek_result != 0 || target < 0 || target > static_cast<int64_t>(data_.size())) {
            FUZZ_CHECK(result < 0);  // FFmpeg takes anything else for a position
            return;
        }
        FUZZ_CHECK(result == target);
        position_ = static_cast<size_t>(target);
    }

    // Switches a failure on or off for the open stream.
    void Change(FuzzBytes* bytes) {
        // Read and seek failures toggle, taking a code byte only when switched on; the size result
        // and the read limit are simply replaced.
        switch (bytes->Byte() % 4) {
            case 0:
                spec_.read_result = spec_.read_result != 0 ? 0 : FailureCode(bytes);
                break;
            case 1:
                spec_.seek_result = spec_.seek_result != 0 ? 0 : FailureCode(bytes);
                break;
            case 2:
                spec_.size_result = static_cast<int8_t>(bytes->Byte());
                break;
            default:
                spec_.max_read = bytes->Byte() % 8;
                break;
        }
        pipora_stub::UpdateStream(ioid_, spec_);
    }

    void Close() {
        // RunOperations closes once more after its loop, so a second call has to do nothing.
        if (!is_open()) return;
        const int closes = pipora_stub::GetCounts().closes;
        FUZZ_CHECK(strv_close(&context_) == 0);
        const pipora_stub::Counts counts = pipora_stub::GetCounts();
        FUZZ_CHECK(counts.closes == closes + 1 && counts.outstanding == 0);
        // Clearing the pointer is what makes is_open() false, which ends the operation loop.
        context_.stream = nullptr;
    }

private:
    pipora_stub::StreamSpec spec_;
    int ioid_;
    StrvContext context_;
    std::string data_;
    // Stays within 0 and data_.size(): Read adds at most what remains, and Seek stores only
    // checked targets.
    size_t position_ = 0;
};

void RunOperations(ProtocolRun* run, FuzzBytes* bytes) {
    // Stopping when the input runs out matters because further bytes would read as 0 and add only
    // one-byte reads.
    for (int i = 0; i < kMaxOperations && bytes->Left() > 0 && run->is_open(); ++i) {
        switch (bytes->Byte() % 8) {
            case 0:
            case 1:
            case 2:
                run->Read(1 + bytes->Range(0, 4095));
                break;
            case 3:
                // The cast folds 0 to 65535 into -32768 to 32767, so 65526 becomes -10 and seeks
                // go backwards as well.
                run->Seek(static_cast<int16_t>(bytes->Range(0, 0xffff)),
                          SEEK_SET + bytes->Byte() % 3, false);
                break;
            case 4:
                run->Seek(static_cast<int16_t>(bytes->Range(0, 0xffff)), bytes->Byte() % 3, true);
                break;
            case 5:
                run->Seek(0, AVSEEK_SIZE, bytes->Bool());
                break;
            case 6:
                run->Change(bytes);
                break;
            default:
                run->Close();
                break;
        }
    }
    run->Close();
}

// FFmpeg opens the URL through OpenMediaInput, probes and reads packets.
void RunThroughFFmpeg(const std::string& url) {
    AVFormatContext* ctx = nullptr;
    if (OpenMediaInput(&ctx, url.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            for (int i = 0; packet != nullptr && i < kMaxPackets; ++i) {
                // Halfway, before packet 16, it asks to go back to time 0. The result is ignored
                // because streams that cannot seek are among the cases.
                if (i == kMaxPackets / 2) av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BACKWARD);
                if (av_read_frame(ctx, packet) < 0) break;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
        CloseMediaInput(&ctx);
    }
    // Holds after a failed open as well as after CloseMediaInput, so a failed open must not leave
    // a context behind.
    FUZZ_CHECK(ctx == nullptr);
    FUZZ_CHECK(pipora_stub::GetCounts().outstanding == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    // libFuzzer calls this once before the first input, which suits InitFFMPEG's once-per-process
    // rule.
    InitFFMPEG();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes bytes(data, size);
    const std::string url = bytes.Text(kMaxUrl);
    StrvUrl parsed;
    const bool parsed_ok = CheckParser(url, &parsed);
    FUZZ_CHECK(IsStrvUrl(url.c_str()) == (url.compare(0, 5, "strv:") == 0));

    // The order of these draws is the input format: moving one changes what saved inputs mean.
    // Failure codes take a byte only when their flag is set.
    const uint8_t flags = bytes.Byte();
    pipora_stub::Reset();
    pipora_stub::StreamSpec spec;
    spec.streamed = (flags & kStreamed) != 0;
    // 0 sets no limit; 1 to 7 force short reads.
    spec.max_read = bytes.Byte() % 8;
    if (flags & kFailOpen) spec.open_result = FailureCode(&bytes);
    if (flags & kFailRead) spec.read_result = FailureCode(&bytes);
    if (flags & kFailSize) spec.size_result = static_cast<int8_t>(bytes.Byte());
    if (flags & kFailSeek) spec.seek_result = FailureCode(&bytes);
    const size_t length = bytes.Range(0, 0xffff) % (bytes.Left() + 1);
    for (size_t i = 0; i < length; ++i) spec.data.push_back(static_cast<char>(bytes.Byte()));
    // The stream is registered under the URL's identifier, or another one.
    const int ioid = (flags & kOtherIoid) ? parsed.ioid ^ 1 : parsed.ioid;
    pipora_stub::AddStream(ioid, spec);
    if (flags & kNoManager) pipora_stub::SetCreateResult(FailureCode(&bytes));

    if (flags & kThroughFFmpeg) {
        RunThroughFFmpeg(url);
        return 0;
    }
    ProtocolRun run(spec, ioid);
    run.Open(url, parsed, parsed_ok, (flags & kNoManager) == 0);
    RunOperations(&run, &bytes);

    // A context that was never opened must be refused by all three routines, whatever the stream
    // above did.
    StrvContext empty;
    uint8_t byte = 0;
    FUZZ_CHECK(strv_read(&empty, &byte, 1) == MEDLOX_E_INVALID_ARGUMENT);
    FUZZ_CHECK(strv_seek(&empty, 0, SEEK_SET) == MEDLOX_E_INVALID_ARGUMENT);
    FUZZ_CHECK(strv_close(&empty) == MEDLOX_E_INVALID_ARGUMENT);
    return 0;
}
