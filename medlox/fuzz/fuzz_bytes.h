// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Takes values off the front of a fuzz input. Past the end every value is
// 0, so any input, even an empty one, reads as a whole case.
class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    bool Bool() { return (Byte() & 1) != 0; }

    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }

    // A value in [low, high].
    int Range(int low, int high) {
        const uint32_t span = static_cast<uint32_t>(high - low) + 1;
        return low + static_cast<int>(U32() % span);
    }

    // Text up to the next zero byte (dropped) or the end, at most `limit`
    // bytes.
    std::string Text(size_t limit) {
        std::string text;
        while (pos_ < size_ && text.size() < limit) {
            const char c = static_cast<char>(data_[pos_++]);
            if (c == '\0') break;
            text.push_back(c);
        }
        return text;
    }

    // Everything not taken yet.
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
        pos_ = size_;
        return rest;
    }

    size_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A failed expectation: says what and ends the process, so that both the
// fuzzer and the replay test see it as a crash.
[[noreturn]] inline void FuzzFail(const char* file, int line, const char* what) {
    fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
    abort();
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : FuzzFail(__FILE__, __LINE__, #condition))
