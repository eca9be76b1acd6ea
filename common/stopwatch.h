#pragma once
// Stopwatch: precise intervals on the monotonic clock (ticks are nanoseconds).
// Not locked: each thread keeps its own instances.

#include <cstdint>

// Unit numbers of elapsed(): 0 ticks, 1 ps, 2 ns, 3 us, 4 ms, 5 s, 6 min, 7 h, 8 days; any other: s.
enum StopwatchUnit {
    unit_ticks = 0,
    unit_picoseconds = 1,
    unit_nanoseconds = 2,
    unit_microseconds = 3,
    unit_milliseconds = 4,
    unit_seconds = 5,
    unit_minutes = 6,
    unit_hours = 7,
    unit_days = 8,
};

class Stopwatch {
public:
    explicit Stopwatch(int default_unit = unit_seconds);
    virtual ~Stopwatch() = default;

    void restart();
    double elapsed() const;            // in the default unit
    double elapsed(int unit) const;    // -1.0 when the clock cannot be read
    static double counter_frequency(); // ticks per second (1e9), 0.0 when unknown
    static int64_t read_counter();     // current tick count, -1 when unreadable

    int64_t start = 0;
    int default_unit = unit_seconds;
};
