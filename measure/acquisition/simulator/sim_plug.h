#pragma once
// The USB plug of the simulated unit, shared by the units opened under one
// specification: once a unit is unplugged (unplug_after), no unit opens until
// it is plugged in again replug_after milliseconds later (never without
// replug_after), and a unit opened after that does not unplug again. So a
// program that closes and reopens the unit sees it go and come back, as it
// would pull and put back the cable of the real one.

#include <chrono>
#include <cstdint>
#include <mutex>

class SimPlug {
public:
    // `replug`: the unit comes back `replug_after_ms` after it was pulled out.
    SimPlug(bool replug, uint64_t replug_after_ms) : replug_(replug), replug_after_(replug_after_ms) {}

    // A unit was pulled out now.
    void pull_out();
    // True when a unit can be opened now: never pulled out, or back again.
    bool present() const;
    // True until a unit was pulled out: only the first one unplugs.
    bool may_unplug() const;

private:
    using Clock = std::chrono::steady_clock;

    const bool replug_;
    const std::chrono::milliseconds replug_after_;
    mutable std::mutex lock_; // guards pulled_ and back_at_
    bool pulled_ = false;
    Clock::time_point back_at_;
};
