#pragma once
// When a file is next moved aside by time: at the first block end at or
// after the next boundary of its period, in local time (a new hour, a new
// day, a quarter of an hour since midnight). The name of the part is the time
// of the move, as for a move by size; whichever comes first moves the file,
// and the next boundary then counts from the move.

#include "measure/config/part_settings.h"

#include <ctime>

// The first boundary of `period` after `moment` (local time); 0 for no period.
std::time_t next_rotation_boundary(const RotationPeriod& period, std::time_t moment);

class TimeRotation {
public:
    // The file was opened (or moved aside) at `now`.
    void start(const RotationPeriod& period, std::time_t now) {
        period_ = period;
        next_ = next_rotation_boundary(period, now);
    }
    void restart(std::time_t now) { next_ = next_rotation_boundary(period_, now); }
    bool due(std::time_t now) const { return next_ != 0 && now >= next_; }
    bool active() const { return period_.active(); }

private:
    RotationPeriod period_;
    std::time_t next_ = 0; // 0: never
};
