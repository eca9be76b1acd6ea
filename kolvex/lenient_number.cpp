/*
 * Reads numbers from text that may hold anything. No reader reports an error: text without a
 * number gives 0, junk after a number is ignored, and integers out of range saturate. The 32-bit
 * reader builds on the 64-bit one, and read_lenient_double on read_double_slow.
 */
#include "kolvex/lenient_number.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace lenient_detail {

// The returned position is where reading stopped, even when no number was found, so a column walk
// can go on from there to the next tab.
FieldNumber read_double_slow(const char* p, const char* end) {
    double value = 0.0;
    while (p < end && is_field_space(*p))
        ++p;
    bool negative = false;
    // The sign is taken by hand because from_chars does not accept a plus. A second sign is no
    // digit, so "--5" reads as 0.
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // A number begins with a digit or with a point and a digit; this also
    // keeps from_chars away from "inf" and "nan".
    bool starts_number = p < end && (is_digit(*p) || (*p == '.' && p + 1 < end && is_digit(p[1])));
    if (!starts_number) return {0.0, p};
    auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity or (almost) zero, as strtod gives.
        std::string digits(p, stop);
        // from_chars leaves `value` untouched when out of range, so strtod decides: "1e999"
        // becomes infinity. It needs the zero-terminated copy.
        value = std::strtod(digits.c_str(), nullptr);
    } else if (error != std::errc()) {
        return {0.0, p};
    }
    return {negative ? -value : value, stop};
}

} // namespace lenient_detail

namespace {

std::string_view skip_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == '\t' || lenient_detail::is_field_space(text[i])))
        ++i;
    return text.substr(i);
}

} // namespace

double read_lenient_double(std::string_view text) {
    text = skip_white_space(text);
    return lenient_detail::read_double_slow(text.data(), text.data() + text.size()).value;
}

int64_t read_lenient_integer(std::string_view text) {
    text = skip_white_space(text);
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !lenient_detail::is_digit(*p)) return 0;
    uint64_t magnitude = 0;
    auto [stop, error] = std::from_chars(p, end, magnitude);
    (void)stop;
    // An int64_t reaches one further below zero than above, so a minus sign allows a magnitude one
    // larger.
    constexpr uint64_t max_positive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (error == std::errc::result_out_of_range || magnitude > max_positive + (negative ? 1 : 0)) {
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    if (negative)
        return magnitude == max_positive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// Narrowing by a plain cast could wrap; here "3000000000" gives 2147483647.
int32_t read_lenient_int32(std::string_view text) {
    int64_t value = read_lenient_integer(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
