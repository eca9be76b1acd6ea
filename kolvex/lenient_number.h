#pragma once
// Lenient number reading, as users of the checker type numbers and as data
// lines hold them: leading white space is skipped, then the longest prefix of
// sign, digits, decimal point and (for doubles) exponent is taken; a text that
// does not begin with such a number reads as 0. Nothing else is a number:
// "inf", "nan" and "0x10" read as 0 or as their numeric prefix.

#include <cstdint>
#include <string_view>

// A number read from a field and where reading stopped.
struct FieldNumber {
    double value;
    const char* stop;
};

namespace lenient_detail {

inline bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

// White space inside one tab-separated field: the tab itself ends the field.
inline bool is_field_space(char c) {
    return c == ' ' || (c >= '\n' && c <= '\r');
}

// The general path: signs, fractions, exponents, long digit strings.
FieldNumber read_double_slow(const char* p, const char* end);

} // namespace lenient_detail

// Reads the number that starts [p, end) after white space other than the tab:
// its value (0 when there is none) and where reading stopped. Never reads at
// or past `end`.
inline FieldNumber read_field_double(const char* p, const char* end) {
    using namespace lenient_detail;
    // Fast path: up to 15 plain digits (exact in a double), optionally after
    // a minus sign, not followed by a point or an exponent.
    const char* q = p;
    bool negative = false;
    if (q < end && *q == '-') {
        negative = true;
        ++q;
    }
    if (q < end && is_digit(*q)) {
        const char* digits = q;
        uint64_t n = 0;
        while (q < end && is_digit(*q) && q - digits < 15) {
            n = n * 10 + static_cast<uint64_t>(*q - '0');
            ++q;
        }
        if (q == end || (*q != '.' && *q != 'e' && *q != 'E' && !is_digit(*q))) {
            return {negative ? -static_cast<double>(n) : static_cast<double>(n), q};
        }
    }
    return read_double_slow(p, end);
}

// The whole text read as a double; leading blanks, tabs and line ends are skipped.
double read_lenient_double(std::string_view text);

// The whole text read as an integer (sign and digits only), saturated at the
// limits of int64_t; leading white space is skipped.
int64_t read_lenient_integer(std::string_view text);

// read_lenient_integer saturated at the limits of a 32-bit int.
int32_t read_lenient_int32(std::string_view text);
