#include "measure/analysis/time_rotation.h"

std::time_t next_rotation_boundary(const RotationPeriod& period, std::time_t moment) {
    if (!period.active()) return 0;
    std::tm local{};
    localtime_r(&moment, &local);
    const int minute_of_day = local.tm_hour * 60 + local.tm_min;
    const int next_slot = (minute_of_day / period.minutes + 1) * period.minutes;
    // A slot past the day's end is the next midnight: every day begins anew,
    // also for periods that do not divide it.
    std::tm boundary = local;
    boundary.tm_sec = 0;
    if (next_slot >= minutes_per_day) {
        boundary.tm_mday += 1;
        boundary.tm_hour = 0;
        boundary.tm_min = 0;
    } else {
        boundary.tm_hour = next_slot / 60;
        boundary.tm_min = next_slot % 60;
    }
    boundary.tm_isdst = -1; // the zone's rules say whether summer time holds then
    const std::time_t result = std::mktime(&boundary);
    // A boundary that the change of summer time put at or before the moment
    // itself: one period from now instead, never a move at once.
    return result > moment ? result : moment + static_cast<std::time_t>(period.minutes) * 60;
}
