// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/strv_protocol.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "medlox/decoder.h"
#include "access/stream_library.h"
#include "log/log_writer.h"

namespace {

constexpr const char kIoidMarker[] = "&IOID=";
constexpr const char kLiveMarker[] = "?live=1";
constexpr const char kFileMarker[] = "?file=1";
// "strv://", taken off a file URL to leave the path.
constexpr size_t kSchemePrefixLength = 7;

std::atomic<bool> g_enabled{false};

}  // namespace

bool ParseStrvUrl(const char* url, StrvUrl* parsed) {
    std::string text(url);
    size_t marker = text.find(kIoidMarker);
    if (marker == std::string::npos) {
        return false;
    }
    // atoi stops at the first non-digit and gives 0 when there is no number; whatever follows the
    // marker is cut off with it.
    parsed->ioid = atoi(text.c_str() + marker + strlen(kIoidMarker));
    text.resize(marker);
    parsed->cut_url = text;
    // Live is tested first, so a URL with both markers is live. It keeps its scheme and query in
    // open_text; only a file URL is reduced to its path.
    if (text.find(kLiveMarker) != std::string::npos) {
        parsed->open_text = text;
        parsed->live = true;
        return true;
    }
    parsed->live = false;
    size_t file = text.find(kFileMarker);
    if (file == std::string::npos) {
        parsed->open_text = text;
        return true;
    }
    text.resize(file);
    // A text shorter than the prefix leaves an empty path.
    parsed->open_text =
        text.size() > kSchemePrefixLength ? text.substr(kSchemePrefixLength) : std::string();
    return true;
}

bool IsStrvUrl(const char* url) {
    return url != nullptr && strncmp(url, kStrvScheme, strlen(kStrvScheme)) == 0;
}

void EnableStrvProtocol() { g_enabled = true; }

bool StrvProtocolEnabled() { return g_enabled; }

int strv_open(StrvContext* h, const char* url, int /*flags*/) {
    static const char kName[] = "strv_open";
    // Counting stops at 2048, enough to tell the longest accepted URL, 2047 characters, from a
    // longer one.
    size_t length = strnlen(url, kStrvMaxUrlLength + 1);
    if (length > kStrvMaxUrlLength) {
        g_LogWriter.Log(LOG_ERROR, "%s: STRV Url Too Long! Length = %zu\n", kName, strlen(url));
        return MEDLOX_E_STRV_INVALID_URL;
    }
    StrvUrl parsed;
    if (!ParseStrvUrl(url, &parsed)) {
        g_LogWriter.Log(LOG_ERROR, "%s: Invalid STRV Url{%s}\n", kName, url);
        return MEDLOX_E_STRV_INVALID_URL;
    }
    IIOManager* manager = g_StreamLibrary.Manager();
    if (manager == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "%s: Create IOManager Failed!{%s}\n", kName,
                        parsed.cut_url.c_str());
        return MEDLOX_E_STRV_NO_MANAGER;
    }
    IIOStream* stream = manager->GetStream(parsed.ioid);
    if (stream == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "%s: GetStream IO Failed!{IOID=%u}\n", kName,
                        static_cast<unsigned>(parsed.ioid));
        return MEDLOX_E_STRV_NO_STREAM;
    }
    // Set ahead of Open, and final: a live source counts as unseekable whatever the stream says,
    // so IsStreamed is asked only for the others.
    if (parsed.live) {
        h->is_streamed = true;
    }
    int result = stream->Open(parsed.open_text.c_str(), parsed.live);
    if (result != 0) {
        g_LogWriter.Log(LOG_ERROR, "%s: Open IO Failed!{IOID=%u,Url=%s}\n", kName,
                        static_cast<unsigned>(parsed.ioid), parsed.open_text.c_str());
        // The stream goes back by its id and h->stream stays null, so a later strv_close on this
        // context does nothing but report the error.
        manager->ReleaseStreamById(parsed.ioid);
        return result;
    }
    if (!h->is_streamed) {
        h->is_streamed = stream->IsStreamed() != 0;
    }
    h->stream = stream;
    return 0;
}

int strv_read(void* opaque, uint8_t* buf, int size) {
    static const char kName[] = "strv_read";
    auto* h = static_cast<StrvContext*>(opaque);
    if (h == nullptr || h->stream == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "%s: Invalid Pipora.\n", kName);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    // A blocked Read inside the library cannot be cut short; the next one
    // is not made once the decoder is asked to stop.
    if (h->interrupt.callback != nullptr && h->interrupt.callback(h->interrupt.opaque) != 0) {
        return AVERROR_EXIT;
    }
    int bytes_read = 0;
    int result = h->stream->Read(buf, size, &bytes_read);
    if (result != 0) {
        g_LogWriter.Log(LOG_ERROR, "%s: Read Failed! nRet = %d\n", kName, result);
        return AVERROR(EIO);  // a lost stream, never taken for its end
    }
    // FFmpeg takes nothing read for the end, and never more than it asked for.
    if (bytes_read <= 0) {
        return AVERROR_EOF;
    }
    return bytes_read < size ? bytes_read : size;
}

int64_t strv_seek(void* opaque, int64_t pos, int whence) {
    static const char kName[] = "strv_seek";
    auto* h = static_cast<StrvContext*>(opaque);
    if (h == nullptr || h->stream == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "%s: Invalid Pipora.\n", kName);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    // FFmpeg may add this flag bit to whence; with it left in, the comparison with AVSEEK_SIZE
    // would miss and the stream would get an unknown origin.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        int64_t size = 0;
        int result = h->stream->GetSize(&size);
        // Any result from 0 up counts as success here, while Seek below succeeds only with 0.
        if (result >= 0) {
            return size;
        }
        g_LogWriter.Log(LOG_ERROR, "%s: Size Failed! nRet = %d\n", kName, result);
        return result;
    }
    int64_t new_position = 0;
    int result = h->stream->Seek(pos, whence, &new_position);
    if (result == 0) {
        return new_position;
    }
    g_LogWriter.Log(LOG_ERROR, "%s: Seek Failed! nRet = %d\n", kName, result);
    // FFmpeg would take a positive value for the new position.
    return result < 0 ? static_cast<int64_t>(result) : static_cast<int64_t>(AVERROR(EIO));
}

int strv_close(StrvContext* h) {
    static const char kName[] = "strv_close";
    if (h == nullptr || h->stream == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "%s: Invalid Pipora.\n", kName);
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    h->stream->Close();
    // The context holds no manager, so one is asked for again; the stream is closed before it is
    // handed back.
    IIOManager* manager = g_StreamLibrary.Manager();
    if (manager != nullptr) {
        manager->ReleaseStream(h->stream);
    }
    return 0;
}
