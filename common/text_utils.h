#pragma once
// Byte-string helpers shared by Measure and Kolvex: field splitting, searching,
// file-name extensions and allocation-free number formatting.
// Strings are raw bytes; indexes count bytes from 0; -1 means "not found".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Number of non-empty pieces of `text` split at `separator` (empty pieces are skipped).
int count_fields(std::string_view text, char separator);

// The non-empty piece number `index` (counted over non-empty pieces only);
// empty when index is negative or past the last field.
std::string get_field(std::string_view text, char separator, int index);

// Index of the first `c` at or after `start`, or -1. `start` must not be negative.
int find_char(std::string_view text, char c, int start);

// Index of the first occurrence of `sub` at or after `start`, or -1
// (-1 also when start is greater than the length). `start` must not be negative.
int find_text(std::string_view text, std::string_view sub, int start);

// find_text on copies with A..Z lowered to a..z.
int find_no_case(std::string_view text, std::string_view sub, int start);

// Bytes from `start` to the end, or empty when start is not inside the text.
std::string right_from(std::string_view text, int start);

// Cuts `text` before its extension (a '.' in the last path component; '/' and
// '\' both separate components) and appends `new_extension` in every case.
std::string& replace_extension(std::string& text, std::string_view new_extension);

// `name` without its extension (replace_extension with "" on a copy).
std::string without_extension(std::string_view name);

// The extension of the last path component, dot included, or empty.
std::string get_extension(std::string_view name);

// printf into a new string, of any length. An encoding error gives "".
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `value` as plain decimal text into `buffer` (room for `size` bytes,
// zero byte included) and returns the characters written before the zero byte.
// decimals > 0: exactly that many digits; < 0: at most -decimals digits without
// trailing zeros; 0: no fraction. Digits are truncated, never rounded. Values
// beyond +-2147483647 are written with "%g". Never writes past `size` (bytes
// after the zero byte may change too); a result that does not fit is cut at
// size - 1 bytes (and its full length is not returned).
// Room for the longest result: format_number_room(decimals).
int format_number(char* buffer, std::size_t size, double value, int decimals);

// Callers that know the decimals before the values find format_number's
// text for 0 to 4 decimals inline, without its checks, in fixed_decimals.h.

// Bytes a buffer needs so that format_number never cuts: sign, ten digits,
// point, the digits asked for and the zero byte, or a "%g" text.
constexpr std::size_t format_number_room(int decimals) {
    // Widened first: the most negative int has no positive counterpart.
    const long long wide = decimals;
    std::size_t digits = static_cast<std::size_t>(wide < 0 ? -wide : wide);
    std::size_t fixed = 1 + 10 + 1 + digits + 1;
    return fixed > 32 ? fixed : 32;
}

namespace text_utils_detail {
// "00" to "99", two bytes each, for writing two digits at a time.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs digit_pairs;

inline void put_two_digits(char* out, uint32_t value) {
    std::memcpy(out, digit_pairs.text + 2 * value, 2);
}
} // namespace text_utils_detail

// format_number(buffer, size, sample, 0) for a 16-bit sample, inline for the
// raw data rows: '-' for a negative sample, up to five digits, the zero byte.
// `buffer` needs room for 7 bytes.
inline int format_sample(char* buffer, int16_t sample) {
    using text_utils_detail::put_two_digits;
    char* p = buffer;
    uint32_t value = static_cast<uint32_t>(sample);
    if (sample < 0) {
        *p++ = '-';
        value = static_cast<uint32_t>(-static_cast<int32_t>(sample));
    }
    if (value < 10) {
        *p++ = static_cast<char>('0' + value);
    } else if (value < 100) {
        put_two_digits(p, value);
        p += 2;
    } else if (value < 1000) {
        *p = static_cast<char>('0' + value / 100);
        put_two_digits(p + 1, value % 100);
        p += 3;
    } else if (value < 10000) {
        put_two_digits(p, value / 100);
        put_two_digits(p + 2, value % 100);
        p += 4;
    } else {
        *p = static_cast<char>('0' + value / 10000);
        put_two_digits(p + 1, value / 100 % 100);
        put_two_digits(p + 3, value % 100);
        p += 5;
    }
    *p = '\0';
    return static_cast<int>(p - buffer);
}
