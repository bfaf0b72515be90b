// SPDX-License-Identifier: LGPL-2.1-or-later
#include "log/log_message_format.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Longest precision formatted here; a longer one goes to vsnprintf.
constexpr int kMaxPrecision = 64;

// "00" to "99": two digits per step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Text written into a fixed buffer, cut where the buffer ends.
class BoundedText {
public:
    BoundedText(char* out, size_t size) : start_(out), next_(out), last_(out + size - 1) {}

    void Put(const char* text, size_t length) {
        const size_t room = static_cast<size_t>(last_ - next_);
        if (length > room) {
            length = room;
        }
        memcpy(next_, text, length);
        next_ += length;
    }
    size_t Finish() {
        *next_ = '\0';
        return static_cast<size_t>(next_ - start_);
    }

private:
    char* start_;
    char* next_;
    char* last_;
};

enum class Length { kInt, kLong, kLongLong, kSize };

// One conversion of the kinds formatted here.
struct Conversion {
    int precision = -1;  // -1: none given
    Length length = Length::kInt;
    char kind = 0;  // d, i, u, x, X or s
};

// Reads the conversion after a '%'; false for anything printf has that is
// not formatted here (flags, a width, '*', other lengths and kinds).
bool ParseConversion(const char** cursor, Conversion* conversion) {
    const char* p = *cursor;
    if (*p == '.') {
        ++p;
        int precision = 0;
        while (*p >= '0' && *p <= '9') {
            precision = precision * 10 + (*p++ - '0');
            if (precision > kMaxPrecision) {
                return false;
            }
        }
        conversion->precision = precision;
    }
    if (*p == 'l') {
        ++p;
        conversion->length = Length::kLong;
        if (*p == 'l') {
            ++p;
            conversion->length = Length::kLongLong;
        }
    } else if (*p == 'z') {
        ++p;
        conversion->length = Length::kSize;
    }
    switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            break;
        case 's':
            if (conversion->precision >= 0 || conversion->length != Length::kInt) {
                return false;
            }
            break;
        default:
            return false;
    }
    conversion->kind = *p;
    *cursor = p + 1;
    return true;
}

// As printf's integer conversions: at least `precision` digits (one when
// none is given), none at all for 0 with a precision of 0, and the sign
// before them.
void PutInteger(BoundedText* text, bool negative, unsigned long long magnitude, bool hex,
                bool upper, int precision) {
    char digits[kMaxPrecision + 2];
    char* end = digits + sizeof digits;
    char* first = end;
    if (hex) {
        const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (; magnitude != 0; magnitude >>= 4) {
            *--first = symbols[magnitude & 15];
        }
    } else {
        // A constant divisor is a multiplication, not a division; most
        // values fit 32 bits, whose multiplications are shorter, and two
        // digits a step from a table halve the chain of them.
        for (; magnitude > UINT32_MAX; magnitude /= 10) {
            *--first = static_cast<char>('0' + magnitude % 10);
        }
        auto value = static_cast<uint32_t>(magnitude);
        for (; value >= 100; value /= 100) {
            first -= 2;
            memcpy(first, kDigitPairs + 2 * (value % 100), 2);
        }
        if (value >= 10) {
            first -= 2;
            memcpy(first, kDigitPairs + 2 * value, 2);
        } else if (value != 0) {
            *--first = static_cast<char>('0' + value);
        }
    }
    const int minimum = precision < 0 ? 1 : precision;
    while (end - first < minimum) {
        *--first = '0';
    }
    if (negative) {
        *--first = '-';
    }
    text->Put(first, static_cast<size_t>(end - first));
}

void PutSigned(BoundedText* text, const Conversion& conversion, va_list* args) {
    long long value;
    switch (conversion.length) {
        case Length::kLong:
            value = va_arg(*args, long);
            break;
        case Length::kLongLong:
            value = va_arg(*args, long long);
            break;
        case Length::kSize:
            value = va_arg(*args, ssize_t);
            break;
        default:
            value = va_arg(*args, int);
            break;
    }
    // The magnitude of the most negative value does not fit the signed type.
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    PutInteger(text, value < 0, magnitude, false, false, conversion.precision);
}

void PutUnsigned(BoundedText* text, const Conversion& conversion, va_list* args) {
    unsigned long long value;
    switch (conversion.length) {
        case Length::kLong:
            value = va_arg(*args, unsigned long);
            break;
        case Length::kLongLong:
            value = va_arg(*args, unsigned long long);
            break;
        case Length::kSize:
            value = va_arg(*args, size_t);
            break;
        default:
            value = va_arg(*args, unsigned int);
            break;
    }
    PutInteger(text, false, value, conversion.kind != 'u', conversion.kind == 'X',
               conversion.precision);
}

// False, with nothing meaningful in `out`, when the format has a conversion
// not formatted here.
bool FormatKnownConversions(char* out, size_t size, const char* format, va_list* args,
                            size_t* written) {
    BoundedText text(out, size);
    const char* p = format;
    while (*p != '\0') {
        const char* percent = strchr(p, '%');
        if (percent == nullptr) {
            text.Put(p, strlen(p));
            break;
        }
        text.Put(p, static_cast<size_t>(percent - p));
        p = percent + 1;
        if (*p == '%') {
            text.Put("%", 1);
            ++p;
            continue;
        }
        Conversion conversion;
        if (!ParseConversion(&p, &conversion)) {
            return false;
        }
        if (conversion.kind == 's') {
            const char* value = va_arg(*args, const char*);
            if (value == nullptr) {
                value = "(null)";
            }
            text.Put(value, strlen(value));
        } else if (conversion.kind == 'd' || conversion.kind == 'i') {
            PutSigned(&text, conversion, args);
        } else {
            PutUnsigned(&text, conversion, args);
        }
    }
    *written = text.Finish();
    return true;
}

}  // namespace

size_t FormatLogMessage(char* out, size_t size, const char* format, va_list args) {
    if (size == 0) {
        return 0;
    }
    va_list own;
    va_copy(own, args);
    size_t written = 0;
    const bool done = FormatKnownConversions(out, size, format, &own, &written);
    va_end(own);
    if (done) {
        return written;
    }
    const int wanted = vsnprintf(out, size, format, args);
    // A format the runtime rejects yields no message.
    if (wanted < 0) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(wanted) < size ? static_cast<size_t>(wanted) : size - 1;
}
