#pragma once
// The ticks of a plot's time axis: whole multiples of a round step (1, 2 or
// 5 times a power of ten) inside the span, each labelled with as many
// decimals as the step needs, so that neighbours never read alike: in
// seconds since the stream's start, or as the local clock time
// (HH:MM:SS.mmm, more decimals when the step is finer than a millisecond).
// Numbers in the C convention whatever the locale. No toolkit.

#include <string>
#include <vector>

struct TimeTick {
    double value = 0.0; // seconds since the stream's start
    std::string label;
};

// About `wanted` ticks (at least 2) within [begin, end]. With `clock`, the
// stream began at `start_wall_seconds` (seconds since 1970).
std::vector<TimeTick> time_ticks(double begin, double end, int wanted, bool clock = false,
                                 double start_wall_seconds = 0.0);

// The decimals a step of `step` seconds needs (0 for a whole number of seconds).
int decimals_for_step(double step);
