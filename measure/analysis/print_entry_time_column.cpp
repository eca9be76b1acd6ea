/*
 * Produces the time column of a row from the wall clock, the run clock or the point number,
 * depending on the kind asked for. The wall clock kinds go through a text cached for the current
 * second, to which only the milliseconds are added. The cache is an unguarded member that
 * write_local_stamp changes, so one writer must not be used by two threads at once.
 */
#include "measure/analysis/print_entry_time_column.h"

#include "common/fixed_decimals.h"
#include "common/text_utils.h"
#include "measure/analysis/print_entry_texts.h"

#include <ctime>

namespace {

// Keeps the last two digits of a value that must not be negative: 7 gives "07", 124 gives "24".
// Returns where the next character goes.
char* put_two(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

} // namespace

std::size_t TimeColumnWriter::write_local_stamp(char* out, bool with_date, int64_t utc_seconds, int milliseconds) {
    // Tests for a different second, not a later one, so a clock that is set back also renews the
    // text. The INT64_MIN start value makes the first call fill it.
    if (utc_seconds != cached_second_) {
        const auto whole = static_cast<std::time_t>(utc_seconds);
        std::tm local{};
        localtime_r(&whole, &local);
        char* p = cached_text_;
        p = put_two(p, local.tm_mday);
        *p++ = '.';
        p = put_two(p, local.tm_mon + 1);
        *p++ = '.';
        p = put_two(p, local.tm_year % 100);
        *p++ = ' ';
        p = put_two(p, local.tm_hour);
        *p++ = ':';
        p = put_two(p, local.tm_min);
        *p++ = ':';
        p = put_two(p, local.tm_sec);
        cached_second_ = utc_seconds;
    }
    constexpr std::size_t date_length = 9; // "dd.mm.yy "
    constexpr std::size_t full_length = 17;
    const char* from = with_date ? cached_text_ : cached_text_ + date_length;
    const std::size_t length = with_date ? full_length : full_length - date_length;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = from[i];
    // The fraction always has three digits: 7 ms gives ".007", so the stamp is 21 characters long
    // with the date and 12 without.
    char* p = out + length;
    *p++ = '.';
    *p++ = static_cast<char>('0' + milliseconds / 100 % 10);
    p = put_two(p, milliseconds % 100);
    return static_cast<std::size_t>(p - out);
}

std::size_t TimeColumnWriter::write(char* out, int print_time, double run_seconds, double point_number,
                                    double sample_interval) {
    std::size_t length = 0;
    switch (print_time) {
    case print_time_kind::date_and_time:
    case print_time_kind::time_of_day: {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // The division truncates, so the milliseconds stay at 999 or below and never round up into
        // the next second.
        length = write_local_stamp(out, print_time == print_time_kind::date_and_time, now.tv_sec,
                                   static_cast<int>(now.tv_nsec / 1000000));
        break;
    }
    case print_time_kind::run_clock_seconds:
        // One byte is held back for the tab that is added after the switch.
        length = static_cast<std::size_t>(format_number(out, room - 1, run_seconds, 6));
        break;
    // The fast path returns directly because put_fixed_decimals has already written the tab, which
    // the + 1 counts. Negative, larger and NaN values fail the test and take the general path.
    case print_time_kind::point_number:
        // Point numbers are whole and within the formatter's range for years of samples.
        if (point_number >= 0.0 && point_number <= 2147483647.0)
            return static_cast<std::size_t>(put_fixed_decimals<0>(out, point_number, '\t') + 1 - out);
        length = static_cast<std::size_t>(format_number(out, room - 1, point_number, 0));
        break;
    case print_time_kind::measured_time:
        length = static_cast<std::size_t>(format_number(out, room - 1, point_number * sample_interval, 6));
        break;
    default:
        return 0;
    }
    out[length++] = '\t';
    return length;
}
