#pragma once
// The device's run clock: a Stopwatch whose start is atomic, because the
// front-end thread restarts it while the measurement and analysis threads read
// it. Same operations as Stopwatch (elapsed in the default unit or a given one).

#include "common/stopwatch.h"

#include <atomic>
#include <cstdint>

class RunClock {
public:
    explicit RunClock(int default_unit = unit_seconds);

    void restart();
    double elapsed() const;         // in the default unit (seconds unless told)
    double elapsed(int unit) const; // -1.0 when the clock cannot be read

    int default_unit = unit_seconds;

private:
    std::atomic<int64_t> start_{0};
    // Copied for each reading: a copy takes no clock reading of its own, as
    // constructing a Stopwatch would (the constructor restarts it).
    const Stopwatch reader_{unit_seconds};
};
