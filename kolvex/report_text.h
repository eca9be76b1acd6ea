#pragma once
// Building the checker's report texts without printf: a report per jump of a
// busy recording is the checker's hot path. Each function writes at `out`
// and returns the position after what it wrote; the caller provides the room.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace report_text {

// Room that put_general may need (the longest "%g" text is 13 bytes).
constexpr std::size_t general_room = 32;
// Room that put_integer may need.
constexpr std::size_t integer_room = 21;

inline char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The decimal text of `value`, as "%lli" gives it.
inline char* put_integer(char* out, int64_t value) {
    return std::to_chars(out, out + integer_room, value).ptr;
}

// printf's "%g" of `value`. An integer of at most six digits (every sample of
// the unit and every difference of two) is its decimal text, as "%g" prints
// it; anything else goes through "%g".
char* put_general_slow(char* out, double value);

inline char* put_general(char* out, double value) {
    if (value > -1e6 && value < 1e6) {
        auto whole = static_cast<int32_t>(value);
        // A negative zero prints as "-0".
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value))) {
            return put_integer(out, whole);
        }
    }
    return put_general_slow(out, value);
}

} // namespace report_text
