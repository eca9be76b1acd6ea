#pragma once
// The time column of an output line, written straight into the line buffer.
// The local date and time are broken down once per second and cached, so a
// row costs one clock reading and a few digit copies.

#include "common/text_utils.h"

#include <cstddef>
#include <cstdint>

class TimeColumnWriter {
public:
    // Bytes any time column may take, its tab included.
    static constexpr std::size_t room = 64;

    // The column of kind `print_time` and its tab; 0 bytes for a kind
    // without a column. `run_seconds` is the run clock now.
    std::size_t write(char* out, int print_time, double run_seconds, double point_number, double sample_interval);

    // The local wall clock as "%d.%m.%y %H:%M:%S.mmm" (with_date) or
    // "%H:%M:%S.mmm", for `utc_seconds` and `milliseconds`; returns the length.
    std::size_t write_local_stamp(char* out, bool with_date, int64_t utc_seconds, int milliseconds);

private:
    static_assert(room - 1 >= format_number_room(0)); // for the point number's inline writer
    int64_t cached_second_ = INT64_MIN;
    char cached_text_[24] = {}; // "dd.mm.yy HH:MM:SS" of cached_second_
};
