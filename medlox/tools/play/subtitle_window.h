// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The message window that receives the decoder's subtitle messages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <medlox/host_window.h>

struct SubtitleMessage {
    int32_t number;  // 0 = the first subtitle stream
    uint32_t start_ms;
    uint32_t end_ms;
    std::string text;  // the payload's text, up to the first NUL
};

// Reads a WM_DECODER_SUBTITLE payload; nothing when it is too short to
// hold the fixed fields.
std::optional<SubtitleMessage> ParseSubtitlePayload(const uint8_t* bytes, size_t size);

// The text on one line: "\n" for each line break, carriage returns dropped.
std::string OneLine(const std::string& text);

class SubtitleWindow {
public:
    // Throws PlayError when no window can be made.
    SubtitleWindow();
    // Frees the payloads of messages still queued, then destroys the window.
    ~SubtitleWindow();
    SubtitleWindow(const SubtitleWindow&) = delete;
    SubtitleWindow& operator=(const SubtitleWindow&) = delete;

    StrovaWindow handle() const { return window_; }

    // Takes every queued message without waiting, hands each subtitle to
    // on_subtitle and frees its payload. Returns the number of subtitles.
    int Drain(const std::function<void(const SubtitleMessage&)>& on_subtitle);

private:
    StrovaWindow window_;
};
