#pragma once
// The calendar clock that decides when files are moved aside by time and how
// old their parts are. The system's clock in a run; tests give one that
// starts just before midnight, so that a stream crosses a day in seconds.

#include <chrono>
#include <ctime>

class WallClock {
public:
    virtual ~WallClock() = default;
    // Seconds since 1970 (UTC), like std::time.
    virtual std::time_t now() const = 0;
};

// std::time(nullptr).
const WallClock& system_wall_clock();

// A clock that reads `start` when it is made and runs on at the system's
// pace (a run put just before a day boundary, say). Its seconds count from
// the moment it was made, not from the system's: shifting std::time by whole
// seconds would leave `start` showing only for what is left of the current
// second, as little as a moment.
class ShiftedWallClock final : public WallClock {
public:
    explicit ShiftedWallClock(std::time_t start) : start_(start), made_(std::chrono::steady_clock::now()) {}
    std::time_t now() const override {
        const auto since = std::chrono::steady_clock::now() - made_;
        return start_ + static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    }

private:
    std::time_t start_;
    std::chrono::steady_clock::time_point made_;
};
