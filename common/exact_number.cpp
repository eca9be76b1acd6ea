/*
 * Turns a double into text with to_chars, choosing the notation by whether the value is whole.
 */
#include "common/exact_number.h"

#include <charconv>
#include <cmath>

std::string exact_number_text(double value) {
    char text[400]; // the longest whole double in fixed notation has 309 digits
    const bool whole = std::isfinite(value) && std::trunc(value) == value;
    // Without the fixed format, to_chars takes the shorter form: 1000000 would become "1e+06".
    const std::to_chars_result written = whole
                                             ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                                             : std::to_chars(text, text + sizeof text, value);
    // to_chars writes no closing zero byte, so written.ptr gives the end.
    return std::string(text, written.ptr);
}
