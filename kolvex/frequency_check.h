#pragma once
// FrequencyCheck: watches the moving average of one column for zero crossings
// from negative to non-negative and reports each with the frequency measured
// from the crossing before.

#include "common/moving_average.h"
#include "kolvex/check_counters.h"
#include "kolvex/check_outputs.h"
#include "kolvex/check_settings.h"

#include <cstdint>
#include <string>

class FrequencyCheck {
public:
    FrequencyCheck(const CheckSettings& settings, bool to_screen);

    // One examined line's value `v` of the watched column; `line` is its number.
    void step(double v, int64_t line, CheckCounters& counters, const CheckOutputs& outputs);

private:
    void report_crossing(int64_t line, CheckCounters& counters, const CheckOutputs& outputs);

    const CheckSettings& settings_;
    bool to_screen_;
    MovingAverage frequency_average_;
    double current_average_ = 0.0;
    double previous_average_ = 123456789.0;
    double previous_crossing_time_ = 123456789.0;
    int64_t period_overflows_ = 0;
    std::string record_; // reused for every record
};

// |x| truncated toward zero to a 32-bit integer, saturated at its limits
// (NaN gives 0), so a huge value can never wrap into a small one.
int32_t truncated_magnitude(double x);
