#include "common/text_utils.h"

#include "common/fixed_decimals.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Calls `visit(piece)` for every non-empty piece of `text` split at
// `separator`; stops early when `visit` returns false.
template <typename Visit>
void for_each_field(std::string_view text, char separator, Visit visit) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) end = text.size();
        if (end > begin && !visit(text.substr(begin, end - begin))) return;
        begin = end + 1;
    }
}

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Index just past the last path separator ('/' or '\'), 0 when there is none.
std::size_t last_component_start(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Index of the '.' that starts the extension of the last path component, or npos.
std::size_t extension_dot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < last_component_start(name)) return std::string_view::npos;
    return dot;
}

// Appends bytes to a caller's buffer and silently drops what does not fit,
// keeping one byte for the terminating zero.
class BoundedWriter {
public:
    BoundedWriter(char* buffer, std::size_t size) : out_(buffer), end_(buffer + size - 1) {}
    void put(char c) {
        if (out_ < end_) *out_++ = c;
    }
    void put(const char* bytes, std::size_t length) {
        std::size_t room = static_cast<std::size_t>(end_ - out_);
        if (length > room) length = room;
        std::memcpy(out_, bytes, length);
        out_ += length;
    }
    bool full() const { return out_ >= end_; }
    // Drops trailing '0' bytes written since `mark`, and the byte at `mark`
    // too when nothing else is left after it.
    void trim_zeros_after(char* mark) {
        while (out_ > mark + 1 && out_[-1] == '0')
            --out_;
        if (out_ == mark + 1) out_ = mark;
    }
    char* here() const { return out_; }
    char* finish() {
        *out_ = '\0';
        return out_;
    }

private:
    char* out_;
    char* end_;
};

} // namespace

int count_fields(std::string_view text, char separator) {
    int count = 0;
    for_each_field(text, separator, [&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

std::string get_field(std::string_view text, char separator, int index) {
    std::string result;
    if (index < 0) return result;
    int current = 0;
    for_each_field(text, separator, [&](std::string_view piece) {
        if (current++ == index) {
            result.assign(piece);
            return false;
        }
        return true;
    });
    return result;
}

int find_char(std::string_view text, char c, int start) {
    assert(start >= 0);
    if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return -1;
    std::size_t found = text.find(c, static_cast<std::size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int find_text(std::string_view text, std::string_view sub, int start) {
    assert(start >= 0);
    if (start < 0 || static_cast<std::size_t>(start) > text.size()) return -1;
    std::size_t found = text.find(sub, static_cast<std::size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int find_no_case(std::string_view text, std::string_view sub, int start) {
    assert(start >= 0);
    if (start < 0 || static_cast<std::size_t>(start) > text.size()) return -1;
    if (sub.size() > text.size()) return -1;
    // Compares lowered bytes in place instead of lowering copies.
    const std::size_t last = text.size() - sub.size();
    for (std::size_t i = static_cast<std::size_t>(start); i <= last; ++i) {
        std::size_t k = 0;
        while (k < sub.size() && lower_ascii(text[i + k]) == lower_ascii(sub[k]))
            ++k;
        if (k == sub.size()) return static_cast<int>(i);
    }
    return -1;
}

std::string right_from(std::string_view text, int start) {
    if (start < 0) start = 0;
    if (static_cast<std::size_t>(start) >= text.size()) return std::string();
    return std::string(text.substr(static_cast<std::size_t>(start)));
}

std::string& replace_extension(std::string& text, std::string_view new_extension) {
    std::size_t dot = extension_dot(text);
    if (dot != std::string::npos) text.erase(dot);
    text.append(new_extension);
    return text;
}

std::string without_extension(std::string_view name) {
    std::string copy(name);
    return replace_extension(copy, {});
}

std::string get_extension(std::string_view name) {
    std::size_t dot = extension_dot(name);
    if (dot == std::string_view::npos) return std::string();
    return std::string(name.substr(dot));
}

namespace {

using text_utils_detail::put_two_digits;

inline int decimal_length(uint32_t value) {
    if (value < 10) return 1;
    if (value < 100) return 2;
    if (value < 1000) return 3;
    if (value < 10000) return 4;
    if (value < 100000) return 5;
    if (value < 1000000) return 6;
    if (value < 10000000) return 7;
    if (value < 100000000) return 8;
    if (value < 1000000000) return 9;
    return 10;
}

// Writes `value` in decimal without leading zeros; returns the end.
inline char* put_whole(char* out, uint32_t value) {
    char* const end = out + decimal_length(value);
    char* p = end;
    while (value >= 100) {
        p -= 2;
        put_two_digits(p, value % 100);
        value /= 100;
    }
    if (value >= 10) {
        put_two_digits(p - 2, value);
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// A fraction that is a multiple of 2^-50 stays one through the digit loop:
// ten times it, 2 * 5 * units with 5 * units < 5 * 2^50 < 2^53, is exact in
// double, and taking the whole digit away is exact too. Its digits are then
// the exact decimal digits of units / 2^50, which integer arithmetic gives
// four at a time (units * 10^4 < 2^64). That holds for every value from 4
// on and for floats from 2^-27 on; other fractions go through the double
// loop itself, whose products round.
constexpr int fraction_bits = 50;
constexpr uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;

inline bool exact_fraction_units(double fraction, uint64_t& units) {
    const double scaled = fraction * 0x1p50;               // a power of two: exact
    const auto whole_units = static_cast<int64_t>(scaled); // fraction < 1: below 2^50
    units = static_cast<uint64_t>(whole_units);
    return static_cast<double>(whole_units) == scaled;
}

// The next `count` (1 to 4) digits of units / 2^50; `units` keeps the rest.
inline char* put_fraction_digits(char* out, uint64_t& units, int count) {
    static constexpr uint32_t scale[] = {1, 10, 100, 1000, 10000};
    const uint64_t product = units * scale[count];
    const auto digits = static_cast<uint32_t>(product >> fraction_bits);
    units = product & fraction_mask;
    switch (count) {
    case 4:
        put_two_digits(out, digits / 100);
        put_two_digits(out + 2, digits % 100);
        break;
    case 3:
        out[0] = static_cast<char>('0' + digits / 100);
        put_two_digits(out + 1, digits % 100);
        break;
    case 2:
        put_two_digits(out, digits);
        break;
    default:
        out[0] = static_cast<char>('0' + digits);
        break;
    }
    return out + count;
}

// One digit of the double loop: times ten, the truncated digit, the rest.
inline char next_fraction_digit(double& fraction) {
    fraction *= 10.0;
    int digit = static_cast<int>(fraction);
    if (digit > 9) digit = 9;
    fraction -= digit;
    return static_cast<char>('0' + digit);
}

// Drops trailing '0' bytes after the point at `point`, and the point too
// when no digit is left; returns the new end.
inline char* trim_zeros_after(char* point, char* end) {
    while (end > point + 1 && end[-1] == '0')
        --end;
    return end == point + 1 ? point : end;
}

// format_number for a value within +-2147483647 and a buffer with room for
// the longest result: no bounds checks.
int format_fixed_unchecked(char* buffer, double value, int decimals) {
    char* p = buffer;
    const bool negative = value < 0.0;
    const double magnitude = negative ? -value : value;
    if (negative) *p++ = '-';
    const auto whole = static_cast<uint32_t>(magnitude);
    p = put_whole(p, whole);

    double fraction = magnitude - static_cast<double>(whole);
    uint64_t units = 0;
    if (decimals > 0) {
        *p++ = '.';
        int left = decimals;
        if (exact_fraction_units(fraction, units)) {
            while (left > 0 && units != 0) {
                const int count = left < 4 ? left : 4;
                p = put_fraction_digits(p, units, count);
                left -= count;
            }
            for (; left > 0; --left)
                *p++ = '0'; // the rest of an exhausted fraction
        } else {
            for (; left > 0; --left)
                *p++ = next_fraction_digit(fraction);
        }
    } else if (decimals < 0 && fraction != 0.0) {
        char* const point = p;
        *p++ = '.';
        // -decimals without overflow for the most negative int.
        int64_t left = -static_cast<int64_t>(decimals);
        if (exact_fraction_units(fraction, units)) {
            // Zeros after an exhausted fraction would be trimmed anyway.
            while (left > 0 && units != 0) {
                const int count = left < 4 ? static_cast<int>(left) : 4;
                p = put_fraction_digits(p, units, count);
                left -= count;
            }
        } else {
            for (; left > 0 && fraction != 0.0; --left)
                *p++ = next_fraction_digit(fraction);
        }
        // A fraction below the last digit (1e-7 with six digits) leaves zeros.
        p = trim_zeros_after(point, p);
    }
    *p = '\0';
    return static_cast<int>(p - buffer);
}

// The decimals that output items ask for most, each with a formatter of its
// own (fixed_decimals.h): the digit count is known when compiling, so the
// fraction takes one multiplication, no loop and no digit-count branches.
// Same text as format_fixed_unchecked, which the other decimals keep.
constexpr int fewest_table_decimals = 0;
constexpr int most_table_decimals = 4;

template <int Decimals>
int format_fixed_decimals(char* buffer, double value) {
    return static_cast<int>(put_fixed_decimals<Decimals>(buffer, value, '\0') - buffer);
}

using FixedFormatter = int (*)(char* buffer, double value);
constexpr FixedFormatter fixed_formatters[] = {
    format_fixed_decimals<0>, format_fixed_decimals<1>, format_fixed_decimals<2>,
    format_fixed_decimals<3>, format_fixed_decimals<4>,
};
static_assert(sizeof fixed_formatters / sizeof fixed_formatters[0] == most_table_decimals - fewest_table_decimals + 1);

} // namespace

char* fixed_decimals_detail::put_fixed_rare(char* out, double magnitude, int decimals, char last) {
    assert(magnitude >= 0.0 && magnitude <= 2147483647.0 && decimals >= 0 && decimals <= 4);
    char* const end = out + format_fixed_unchecked(out, magnitude, decimals);
    *end = last;
    return end;
}

int format_number(char* buffer, std::size_t size, double value, int decimals) {
    if (buffer == nullptr || size == 0) return 0;

    // Beyond the range of a 32-bit integer (and for NaN) the C library decides.
    if (!(std::fabs(value) <= 2147483647.0)) {
        int length = std::snprintf(buffer, size, "%g", value);
        if (length < 0) {
            buffer[0] = '\0';
            return 0;
        }
        return static_cast<std::size_t>(length) < size ? length : static_cast<int>(size - 1);
    }
    if (size >= format_number_room(decimals)) {
        if (decimals >= fewest_table_decimals && decimals <= most_table_decimals) {
            return fixed_formatters[decimals - fewest_table_decimals](buffer, value);
        }
        return format_fixed_unchecked(buffer, value, decimals);
    }

    // A small buffer: the same text, cut where the buffer ends.
    BoundedWriter out(buffer, size);
    const bool negative = value < 0.0;
    double magnitude = negative ? -value : value;
    if (negative) out.put('-');

    const auto whole = static_cast<uint32_t>(magnitude);
    char digits[10];
    const int n = static_cast<int>(put_whole(digits, whole) - digits);
    out.put(digits, static_cast<std::size_t>(n));

    // Fraction: one truncated digit at a time, never rounded.
    double fraction = magnitude - static_cast<double>(whole);
    if (decimals > 0) {
        out.put('.');
        for (int left = decimals; left > 0 && !out.full(); --left)
            out.put(next_fraction_digit(fraction));
    } else if (decimals < 0 && fraction != 0.0 && !out.full()) {
        char* point = out.here();
        out.put('.');
        for (int left = decimals; left < 0 && fraction != 0.0 && !out.full(); ++left)
            out.put(next_fraction_digit(fraction));
        out.trim_zeros_after(point);
    }
    return static_cast<int>(out.finish() - buffer);
}

std::string format_text(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}
