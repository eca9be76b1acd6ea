/*
 * Rounds a threshold to a whole number, in the default rounding mode with halves to even, and
 * limits it to 32 bits; NaN gives 0.
 */
#include "measure/config/threshold_field.h"

#include <cmath>
#include <limits>

int32_t jump_threshold_field_value(float threshold) {
    const double shown = std::nearbyint(static_cast<double>(threshold));
    if (std::isnan(shown)) return 0;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // The limits come before the cast, since converting a double outside the range of int32_t is
    // undefined.
    if (shown <= lowest) return std::numeric_limits<int32_t>::min();
    if (shown >= highest) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(shown);
}
