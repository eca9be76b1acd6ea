/*
 * Measures intervals as the difference of two monotonic clock readings: restart stores one,
 * elapsed takes another and scales the difference, leaving the start in place for further calls.
 */
#include "common/stopwatch.h"

#include <ctime>

Stopwatch::Stopwatch(int unit) : default_unit(unit) {
    restart();
}

void Stopwatch::restart() {
    start = read_counter();
}

double Stopwatch::elapsed() const {
    return elapsed(default_unit);
}

double Stopwatch::elapsed(int unit) const {
    const int64_t now = read_counter();
    const double frequency = counter_frequency();
    // A failed read in restart stays in start as -1, so the result is -1.0 until a later restart
    // succeeds.
    if (now < 0 || start < 0 || frequency == 0.0) return -1.0;
    const int64_t ticks = now - start;
    const double seconds = static_cast<double>(ticks) / frequency;
    switch (unit) {
    case unit_ticks:
        return static_cast<double>(ticks);
    case unit_picoseconds:
        return seconds * 1e12;
    case unit_nanoseconds:
        return seconds * 1e9;
    case unit_microseconds:
        return seconds * 1e6;
    case unit_milliseconds:
        return seconds * 1000.0;
    case unit_minutes:
        return seconds * (1.0 / 60.0);
    case unit_hours:
        return seconds * (1.0 / 3600.0);
    case unit_days:
        return seconds * (1.0 / 86400.0);
    // unit_seconds and unknown numbers end here: 1500000000 ticks give 1.5.
    default:
        return seconds;
    }
}

// The monotonic clock counts nanoseconds.
double Stopwatch::counter_frequency() {
    return 1e9;
}

int64_t Stopwatch::read_counter() {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
