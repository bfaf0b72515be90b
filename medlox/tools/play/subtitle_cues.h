// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Subtitles on the source's time line: the text a payload shows and the
// cues showing at a position. Apart from SDL so that it can be tested alone.

#include <cstdint>
#include <string>
#include <vector>

// The text to draw for a subtitle payload's text: the event fields in
// front of an ASS/SSA event's text dropped, override blocks ({\i1}) and
// SubRip tags (<i>) removed, "\N" made a line break, "\h" a space.
std::string DisplayText(const std::string& payload_text);

// The code points of UTF-8 text; a byte that starts no valid sequence
// counts as U+FFFD.
std::vector<uint32_t> Utf8CodePoints(const std::string& text);

struct SubtitleCue {
    int64_t start;  // 100 ns on the source's time line
    int64_t end;
    std::string text;  // as DisplayText gives it
};

class SubtitleCues {
public:
    // A cue without a length shows this long.
    static constexpr int64_t kDefaultLength = 50000000;  // 5 s

    void Clear() { cues_.clear(); }
    // A cue delivered again after a seek is kept once.
    void Add(SubtitleCue cue);
    // The cues showing at `position`, one line each in order of start;
    // empty when none.
    std::string TextAt(int64_t position) const;
    // Forgets the cues that have ended by `position`.
    void DropEnded(int64_t position);
    size_t size() const { return cues_.size(); }

private:
    std::vector<SubtitleCue> cues_;  // by start
};
