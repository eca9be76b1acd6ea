/*
 * Reads the system clock into one double, seconds since 1970 with a millisecond part, and turns
 * that number into text. A local stamp is made by adding the zone offset to the number itself, and
 * nothing records that this was done. Callers must therefore remember which kind they hold: mode 1
 * of format and the time-of-day code take the number as it stands, while seconds_since compares it
 * with UTC.
 */
#include "common/time_stamp.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

// Seconds since 1970 UTC with milliseconds, and the whole seconds alone.
double read_utc(time_t& whole) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    whole = now.tv_sec;
    const long milliseconds = now.tv_nsec / 1000000;
    return static_cast<double>(now.tv_sec) + static_cast<double>(milliseconds) * 0.001;
}

// Two decimal digits of `value` (0..99).
char* put_two(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

} // namespace

TimeStamp::TimeStamp(bool take_now, bool local) {
    if (take_now) set_now(local);
}

double TimeStamp::set_now(bool local) {
    time_t whole = 0;
    double now = read_utc(whole);
    if (local) {
        // tm_gmtoff is the full offset east of UTC, daylight saving included.
        tm broken{};
        // When the zone lookup fails, the stamp stays in UTC.
        if (localtime_r(&whole, &broken) != nullptr) now += static_cast<double>(broken.tm_gmtoff);
    }
    seconds = now;
    return seconds;
}

double TimeStamp::seconds_since() const {
    time_t whole = 0;
    return read_utc(whole) - seconds;
}

std::string TimeStamp::format(const char* pattern, int mode) const {
    if (pattern == nullptr || *pattern == '\0') return std::string();
    time_t whole = static_cast<time_t>(seconds);
    tm broken{};
    if (mode == 1) {
        if (gmtime_r(&whole, &broken) == nullptr) return std::string();
    } else {
        // The stored seconds must be UTC here; a stamp already shifted by set_now(true) would get
        // the zone offset twice.
        whole += mode;
        if (localtime_r(&whole, &broken) == nullptr) return std::string();
    }
    // strftime gives 0 both for "too small" and for an empty result; grow a few times.
    std::vector<char> text(128);
    // Tries 128, 1024, 8192 and 65536 bytes; a longer text, like one that is really empty, comes
    // back as "".
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::size_t length = strftime(text.data(), text.size(), pattern, &broken);
        if (length > 0) return std::string(text.data(), length);
        text.resize(text.size() * 8);
    }
    return std::string();
}

std::string TimeStamp::time_of_day_text() const {
    char text[16];
    int length = time_of_day_text(text);
    return std::string(text, static_cast<std::size_t>(length));
}

int TimeStamp::time_of_day_text(char* out) const {
    // Moments before 1970 count as 0 and give "00:00:00.000".
    const uint64_t whole = seconds > 0.0 ? static_cast<uint64_t>(seconds) : 0;
    const auto day_seconds = static_cast<unsigned>(whole % 86400);
    // The nudge offsets binary rounding: .123 held as about .1229999 would truncate to 122, but
    // with 0.00001 added it gives 123.
    const double fraction = seconds + 0.00001 - static_cast<double>(whole);
    unsigned millis = fraction > 0.0 ? static_cast<unsigned>(fraction * 1000.0) : 0;
    if (millis > 999) millis = 999; // keeps the text at twelve characters
    char* p = put_two(out, day_seconds / 3600);
    *p++ = ':';
    p = put_two(p, day_seconds % 3600 / 60);
    *p++ = ':';
    p = put_two(p, day_seconds % 60);
    *p++ = '.';
    *p++ = static_cast<char>('0' + millis / 100);
    p = put_two(p, millis % 100);
    *p = '\0';
    return static_cast<int>(p - out);
}

int TimeStamp::milliseconds() const {
    // floor keeps the rest non-negative before 1970 too: -0.25 gives day -1, rest 86399.75 and 750
    // milliseconds.
    const double days = std::floor(seconds / 86400.0);
    const double rest = seconds - days * 86400.0;
    int millis = static_cast<int>(((rest + 0.00001) - std::trunc(rest)) * 1000.0);
    // The nudge can lift .999995 to 1000, and build_stamp_text has room for just three digits.
    if (millis > 999) millis = 999;
    if (millis < 0) millis = 0;
    return millis;
}

std::string build_stamp_text(bool with_milliseconds, int date_style, bool with_time, bool local) {
    // One clock reading serves date, time and milliseconds, so they can't straddle a tick. Any
    // local shift is already in it, hence mode 1 below.
    TimeStamp now(true, local);
    std::string text;
    if (date_style == 1)
        text = now.format("%d.%m.%y ", 1);
    else if (date_style == 2)
        text = now.format("%y-%m-%d ", 1);
    if (with_time) text += now.format("%H:%M:%S", 1);
    if (with_milliseconds) {
        char millis[8];
        const int value = now.milliseconds();
        millis[0] = '.';
        millis[1] = static_cast<char>('0' + value / 100);
        millis[2] = static_cast<char>('0' + value / 10 % 10);
        millis[3] = static_cast<char>('0' + value % 10);
        text.append(millis, 4);
    }
    return text;
}
