#pragma once
// The calendar clock that decides when files are moved aside by time and how
// old their parts are. The system's clock in a run; tests give one that
// starts just before midnight, so that a stream crosses a day in seconds.

#include <ctime>

class WallClock {
public:
    virtual ~WallClock() = default;
    // Seconds since 1970 (UTC), like std::time.
    virtual std::time_t now() const = 0;
};

// std::time(nullptr).
const WallClock& system_wall_clock();

// The system's clock shifted to begin at `start`: it runs on at the
// system's pace from the moment it was made (a run put just before a day
// boundary, say).
class ShiftedWallClock final : public WallClock {
public:
    explicit ShiftedWallClock(std::time_t start) : shift_(start - std::time(nullptr)) {}
    std::time_t now() const override { return std::time(nullptr) + shift_; }

private:
    std::time_t shift_;
};
