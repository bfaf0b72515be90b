// SPDX-License-Identifier: LGPL-2.1-or-later
#include "subtitle_window.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <medlox/decoder.h>
#include <medlox/host_string.h>

#include "play_error.h"

namespace {

// Receives the decoder's subtitle messages through a message window and turns their payloads into
// SubtitleMessage values. Drain empties the queue without waiting, takes ownership of each
// subtitle payload, parses it and passes the result to the callback. The destructor runs the same
// loop with a callback that does nothing, because queued payloads can be reached only through
// their messages.
constexpr size_t kFixedFields = 16;  // number, start, end, packet size

template <typename T>
T ReadLittleEndian(const uint8_t* at) {
    T value;
    // memcpy reads from any address, where a cast pointer would need an aligned one.
    std::memcpy(&value, at, sizeof value);  // x86-64 is little-endian like the payload
    return value;
}

struct StringFree {
    void operator()(StrovaChar* string) const { StrovaStringFree(string); }
};

}  // namespace

std::optional<SubtitleMessage> ParseSubtitlePayload(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < kFixedFields) {
        return std::nullopt;
    }
    SubtitleMessage message;
    message.number = ReadLittleEndian<int32_t>(bytes);
    message.start_ms = ReadLittleEndian<uint32_t>(bytes + 4);
    message.end_ms = ReadLittleEndian<uint32_t>(bytes + 8);
    auto packet_size = ReadLittleEndian<int32_t>(bytes + 12);

    // Text subtitles come whole, MP4 timed text and bitmaps from their third
    // byte; zero bytes follow either way, so the first of them ends the text.
    size_t text_size = packet_size > 0 ? static_cast<size_t>(packet_size) : 0;
    const uint8_t* text = bytes + kFixedFields;
    // The packet size is limited to the bytes that are there: a payload of 20 bytes with a packet
    // size of 10 yields at most 4 bytes of text. A size of 0 or below yields empty text, and the
    // message still counts.
    text_size = std::min(text_size, size - kFixedFields);
    const void* nul = std::memchr(text, 0, text_size);
    if (nul != nullptr) {
        text_size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
    }
    message.text.assign(reinterpret_cast<const char*>(text), text_size);
    return message;
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            // A backslash and an 'n', two characters, stand for the break.
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

SubtitleWindow::SubtitleWindow() : window_(StrovaWindowCreate()) {
    // Throwing here means the destructor never runs with a window of 0.
    if (window_ == 0) {
        throw PlayError(kExitUnexpected, "cannot create a message window for the subtitles");
    }
}

SubtitleWindow::~SubtitleWindow() {
    // This must come before the window is destroyed, while its queue can still be read.
    Drain([](const SubtitleMessage&) {});
    StrovaWindowDestroy(window_);
}

int SubtitleWindow::Drain(const std::function<void(const SubtitleMessage&)>& on_subtitle) {
    int count = 0;
    StrovaMessage message;
    while (StrovaWindowPeekMessage(window_, &message) == 1) {
        // Other messages are taken off the queue and dropped.
        if (message.message != WM_DECODER_SUBTITLE) {
            continue;
        }
        // The payload is ours from here on, whatever the callback does.
        std::unique_ptr<StrovaChar, StringFree> payload(
            reinterpret_cast<StrovaString>(message.wParam));
        auto subtitle = ParseSubtitlePayload(reinterpret_cast<const uint8_t*>(payload.get()),
                                             StrovaStringByteLen(payload.get()));
        // A payload too short to parse is freed like the others but neither counted nor handed on.
        if (subtitle) {
            ++count;
            on_subtitle(*subtitle);
        }
    }
    return count;
}
