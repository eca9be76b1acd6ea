/*
 * Reads numbers and fields out of text that may carry other characters around them. No reader
 * reports a failure: text without a usable number gives 0, and a value out of range is clamped or
 * becomes infinity or zero. The number readers first find how far a number extends and convert
 * just that part, so trailing text is ignored. The trimming and splitting functions return views
 * into the caller's text, which must outlive them.
 */
#include "common/lenient_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim_left(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_space_byte(text[start]))
        ++start;
    // start is at most text.size(), so text of nothing but spaces gives an empty view and substr
    // cannot throw.
    return text.substr(start);
}

std::string_view trim_right(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_space_byte(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_right(trim_left(text));
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t at) {
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at;
}

// The length (0 or 1) of an optional sign at the start of `text`.
std::size_t sign_length(std::string_view text, bool& negative) {
    negative = !text.empty() && text.front() == '-';
    return !text.empty() && (text.front() == '+' || negative) ? 1 : 0;
}

// The power of ten of the first non-zero digit of a number text that is
// already known to be well formed (digits, optional fraction, optional
// exponent); saturates far beyond the double range.
long long decimal_order(std::string_view number) {
    std::size_t at = 0;
    long long order = 0;
    bool seen_non_zero = false;
    long long integer_digits = 0;
    for (; at < number.size() && is_digit(number[at]); ++at) {
        if (number[at] != '0') seen_non_zero = true;
        // Leading zeros do not count: "007" has one integer digit here, hence order 0.
        if (seen_non_zero) ++integer_digits;
    }
    if (seen_non_zero) {
        // "250" has three integer digits, so its first one stands for 10^2.
        order = integer_digits - 1;
    } else if (at < number.size() && number[at] == '.') {
        long long zeros = 0;
        for (++at; at < number.size() && number[at] == '0'; ++at)
            ++zeros;
        // "0.05" has one zero after the point, so its first non-zero digit stands for 10^-2.
        order = -(zeros + 1);
    }
    while (at < number.size() && number[at] != 'e' && number[at] != 'E')
        ++at;
    if (at < number.size()) {
        ++at;
        bool negative = false;
        if (at < number.size() && (number[at] == '+' || number[at] == '-')) negative = number[at++] == '-';
        long long exponent = 0;
        for (; at < number.size() && is_digit(number[at]); ++at) {
            // Further digits are dropped once the exponent reaches 10^9. It stays below 10^10, so
            // neither this step nor the sum below can overflow.
            if (exponent < 1000000000) exponent = exponent * 10 + (number[at] - '0');
        }
        order += negative ? -exponent : exponent;
    }
    return order;
}

} // namespace

// Skips leading space, takes one optional sign and reads digits up to the first other character:
// "12abc" gives 12, and text without digits gives 0. Values beyond int are clamped to its nearest
// limit.
int read_leading_integer(std::string_view text) {
    text = trim_left(text);
    bool negative = false;
    std::size_t at = sign_length(text, negative);
    // Accumulate as a negative number so that INT_MIN itself fits.
    constexpr long long low = std::numeric_limits<int>::min();
    long long magnitude = 0;
    bool saturated = false;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        if (!saturated) {
            magnitude = magnitude * 10 - (text[at] - '0');
            // From here on the remaining digits are passed over without arithmetic, so a very long
            // number cannot overflow long long.
            if (magnitude < low) saturated = true;
        }
    }
    if (saturated) return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (negative) return static_cast<int>(magnitude);
    // "2147483648" ends exactly at low and so is not saturated; it fits only with a minus sign and
    // is clamped here without one.
    if (-magnitude > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(-magnitude);
}

double read_leading_number(std::string_view text) {
    text = trim_left(text);
    bool negative = false;
    std::size_t at = sign_length(text, negative);
    const std::size_t mantissa_start = at;
    std::size_t end = skip_digits(text, at);
    std::size_t digits = end - mantissa_start;
    if (end < text.size() && text[end] == '.') {
        std::size_t fraction_end = skip_digits(text, end + 1);
        // Digits on both sides of the point count together, so "5." and ".5" are numbers while "."
        // alone gives 0.
        digits += fraction_end - (end + 1);
        end = fraction_end;
    }
    if (digits == 0) return 0.0;
    // An exponent counts only when it has digits: '1e' reads as 1.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        std::size_t exponent_end = skip_digits(text, exponent);
        if (exponent_end > exponent) end = exponent_end;
    }
    // The range starts after the sign because from_chars does not accept a leading '+'; the minus
    // is applied at the end.
    const char* first = text.data() + mantissa_start;
    const char* last = text.data() + end;
    double value = 0.0;
    auto [stop, error] = std::from_chars(first, last, value, std::chars_format::general);
    // "1e400" has order 400 and becomes infinity, "1e-400" has order -400 and becomes 0.
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then; the decimal order of the
        // text tells an overflow from an underflow.
        value = decimal_order(text.substr(mantissa_start, end - mantissa_start)) > 0
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    } else if (error != std::errc() || stop != last) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// The limits are compared in double before the cast, since converting a finite double beyond the
// float range is undefined. Anything above the largest float becomes infinity, even a value that
// rounding would have brought back to it.
float to_float_saturated(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::vector<std::string_view> split_fields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // start may equal text.size(), which covers empty text and a trailing separator; the step past
    // the end then stops the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        // Empty fields are dropped: "a,,b," split at ',' gives "a" and "b", so a field's index is
        // not its column.
        if (end > start) fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Unlike read_leading_number, this skips only spaces and tabs: a line break before the number
// gives 0. The accepted part is copied into a string because strtod needs a terminating null,
// which a view does not promise.
double read_number_after_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    const std::size_t start = i;
    // Moves i past a run of digits and returns its length, which tells whether there were any.
    auto digits = [&] {
        std::size_t first = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - first;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return 0.0;
    }
    // end moves past an exponent only if that has digits, so "2e+" is converted as "2" although i
    // has gone further.
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    // Only a plain decimal number reaches strtod (no "inf", "nan" or hexadecimal).
    return std::strtod(std::string(text.substr(start, end - start)).c_str(), nullptr);
}
