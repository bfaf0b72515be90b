// SPDX-License-Identifier: LGPL-2.1-or-later
#include "subtitle_cues.h"

#include <algorithm>
#include <cctype>

namespace {

// Turns subtitle payloads into plain text and keeps the timed cues that show it. DisplayText first
// skips the fields of an ASS/SSA event, then removes markup, then trims the end. SubtitleCues
// holds its cues sorted by start: Add keeps that order and rejects repeats, TextAt relies on it to
// join the cues showing at a position, and DropEnded removes those that are over. Utf8CodePoints
// is independent of both and decodes text one character at a time.
bool AllDigits(const std::string& text, bool sign_allowed) {
    size_t first = sign_allowed && !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= first) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// An ASS/SSA event as the container stores it: ReadOrder, Layer, Style,
// Name, MarginL, MarginR, MarginV, Effect, Text. Returns where Text begins,
// or 0 when the text is not such an event.
size_t AssTextStart(const std::string& text) {
    // Only the first eight commas separate fields, so commas in the text survive:
    // "0,0,Default,,0,0,0,,Hi, you" returns 20, where "Hi, you" begins. A return of 0 cannot be
    // mistaken for an event, whose eight commas put the text at 8 or later.
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 8) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            return 0;
        }
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    // The number fields tell an event from an ordinary sentence with eight commas. An empty one
    // fails the test; the layer and the margins may be negative, the read order may not.
    bool numbers = AllDigits(fields[0], false) && AllDigits(fields[1], true) &&
                   AllDigits(fields[4], true) && AllDigits(fields[5], true) &&
                   AllDigits(fields[6], true);
    return numbers ? start : 0;
}

std::string WithoutMarkup(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{') {
            // A brace that is never closed is kept as text, instead of swallowing the rest of the
            // line.
            size_t close = text.find('}', i);
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        // Only a letter or a slash after '<' opens a tag, so "a < b" and "<3" stay as they are.
        if (c == '<' && i + 1 < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[i + 1])) != 0 || text[i + 1] == '/')) {
            size_t close = text.find('>', i);
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'N' || text[i + 1] == 'n')) {
            out += '\n';
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'h') {
            out += ' ';
            ++i;
            continue;
        }
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string DisplayText(const std::string& payload_text) {
    // A start of 0 passes the whole text on, as for SubRip. Text that was nothing but markup ends
    // up empty, and TextAt skips such cues.
    std::string text = WithoutMarkup(payload_text.substr(AssTextStart(payload_text)));
    size_t last = text.find_last_not_of(" \n");
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

std::vector<uint32_t> Utf8CodePoints(const std::string& text) {
    std::vector<uint32_t> points;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the number of bytes that follow; -1 marks a
        // continuation byte or a value from 0xF8 up, which cannot lead.
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        uint32_t point = extra == 0   ? lead
                         : extra == 1 ? lead & 0x1Fu
                         : extra == 2 ? lead & 0x0Fu
                                      : lead & 0x07u;
        // The last byte of the sequence must lie inside the text before the loop reads it. E4 BD
        // at the end of the text fails here and moves on one byte; BD then fails as a lead, so the
        // result is two U+FFFD.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        points.push_back(point);
        i += static_cast<size_t>(extra) + 1;
    }
    return points;
}

void SubtitleCues::Add(SubtitleCue cue) {
    if (cue.end <= cue.start) {
        cue.end = cue.start + kDefaultLength;
    }
    // The end is not compared: the cue that came first keeps its own.
    for (const SubtitleCue& known : cues_) {
        if (known.start == cue.start && known.text == cue.text) {
            return;
        }
    }
    // upper_bound inserts behind cues with the same start, so these show in order of arrival.
    auto at = std::upper_bound(
        cues_.begin(), cues_.end(), cue.start,
        [](int64_t start, const SubtitleCue& other) { return start < other.start; });
    cues_.insert(at, std::move(cue));
}

std::string SubtitleCues::TextAt(int64_t position) const {
    std::string text;
    for (const SubtitleCue& cue : cues_) {
        // The end is exclusive: of two cues that meet at 2 s, only the second shows at 2 s.
        if (cue.start <= position && position < cue.end && !cue.text.empty()) {
            text += (text.empty() ? "" : "\n") + cue.text;
        }
    }
    return text;
}

void SubtitleCues::DropEnded(int64_t position) {
    // The same edge as in TextAt: a cue whose end equals the position no longer shows and can go.
    // After a step back it shows again only if it is added again.
    auto ended = [position](const SubtitleCue& cue) { return cue.end <= position; };
    cues_.erase(std::remove_if(cues_.begin(), cues_.end(), ended), cues_.end());
}
