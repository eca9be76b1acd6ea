// The looks of a slow stream's measurement thread, against a unit on a
// simulated clock: each reading fetched soon after the unit took it, about
// two looks per reading, whatever the unit's phase and clock, and a unit
// that stalls looked for no more than 20 times a second.
#include "measure/acquisition/reading_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A unit whose k-th reading (k from 1) is taken at first + (k - 1) * period
// on the computer's clock, except while it stalls: from `stall_from` for
// `stall_for` seconds it takes nothing, then goes on where it was.
struct SimulatedReadings {
    double first;
    double period;
    double stall_from = -1.0;
    double stall_for = 0.0;

    double taken(int k) const {
        const double t = first + (k - 1) * period;
        return stall_from >= 0.0 && t >= stall_from ? t + stall_for : t;
    }
};

struct Fetch {
    double at;
    int reading; // 0: none
};

// Runs the schedule for `readings` readings: the thread fetches at once,
// then sleeps until the time the schedule says, waking `latency` late.
// Returns every fetch and, per reading, how late it was fetched.
std::vector<Fetch> run(ReadingSchedule& schedule, const SimulatedReadings& unit, int readings,
                       std::vector<double>& lateness) {
    constexpr double latency = 0.0001;
    std::vector<Fetch> fetches;
    int delivered = 0;
    double now = 0.0005; // the first pass, just after the start
    while (delivered < readings) {
        const bool there = unit.taken(delivered + 1) <= now;
        if (there) {
            ++delivered;
            lateness.push_back(now - unit.taken(delivered));
        }
        fetches.push_back({now, there ? delivered : 0});
        const double next = schedule.after_fetch(now, there ? 1 : 0, 1);
        now = next > now ? next + latency : now + 1e-6; // a sleep, or the next pass at once
    }
    return fetches;
}

// The looks that needed a wake-up (the passes at once after a reading do not).
std::size_t wake_ups(const std::vector<Fetch>& fetches, double from, double to) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < fetches.size(); ++i) {
        if (fetches[i].at >= from && fetches[i].at < to && fetches[i].at - fetches[i - 1].at > 1e-5) ++count;
    }
    return count;
}

TEST(ReadingSchedule, EachReadingSoonAfterItIsTakenWithAboutTwoLooks) {
    const struct {
        const char* unit;
        double interval;
        SimulatedReadings readings;
    } cases[] = {
        {"our simulated unit: a reading one interval after the start", 1.0, {1.0, 1.0}},
        {"a reading anywhere in the interval", 1.0, {1.37, 1.0}},
        {"the first reading at the start", 1.0, {0.0, 1.0}},
        {"five a second", 0.2, {0.2, 0.2}},
        {"just above 50 ms", 0.06, {0.06, 0.06}},
        {"a unit clock 100 ppm slow", 1.0, {1.0, 1.0001}},
        {"a unit clock 100 ppm fast", 1.0, {1.0, 0.9999}},
        {"a unit clock 1000 ppm fast", 1.0, {1.0, 0.999}},
        {"once a minute, 50 ppm fast", 60.0, {60.0, 60.0 * (1 - 50e-6)}},
        {"once an hour, 100 ppm fast", 3600.0, {3600.0, 3600.0 * (1 - 100e-6)}},
        {"once an hour, 100 ppm slow", 3600.0, {3600.0, 3600.0 * (1 + 100e-6)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ReadingSchedule schedule(c.interval);
        std::vector<double> lateness;
        const int readings = 60;
        const std::vector<Fetch> fetches = run(schedule, c.readings, readings, lateness);
        // Once the schedule knows the unit (a few readings), every reading
        // comes within a poll step and a little.
        const int settled = 8;
        const double worst = *std::max_element(lateness.begin() + settled, lateness.end());
        EXPECT_LE(worst, ReadingSchedule::poll_step + 0.002);
        const double from = c.readings.taken(settled);
        const double to = c.readings.taken(readings);
        const double looks_per_reading = static_cast<double>(wake_ups(fetches, from, to)) / (readings - settled);
        if (c.interval <= 60.0) {
            EXPECT_LE(looks_per_reading, 2.5);
        } else {
            // An hour's clock error (0.36 s either way) is looked through
            // at the poll step: some 70 looks an hour, far from a poll a second.
            EXPECT_LE(looks_per_reading / c.interval, 0.1);
        }
    }
}

// A unit that takes nothing for 10 s: looked for at most 20 times a second
// meanwhile, and soon on time again once its readings come.
TEST(ReadingSchedule, AStalledUnitIsLookedForAtASlowPaceAndCaughtUpWith) {
    const SimulatedReadings unit{1.0, 1.0, 5.5, 10.0};
    ReadingSchedule schedule(1.0);
    std::vector<double> lateness;
    const std::vector<Fetch> fetches = run(schedule, unit, 30, lateness);
    const double looks_in_stall = static_cast<double>(wake_ups(fetches, 7.0, 15.0));
    EXPECT_LE(looks_in_stall / 8.0, 1.0 / ReadingSchedule::slowest_poll + 0.5);
    EXPECT_GT(looks_in_stall, 0.0) << "the unplug check sees empty fetches";
    // The first reading after the stall may be a slow poll late; from the next on all are on time again.
    EXPECT_LE(lateness[5], ReadingSchedule::slowest_poll + 0.002);
    for (std::size_t k = 7; k < lateness.size(); ++k)
        EXPECT_LE(lateness[k], ReadingSchedule::poll_step + 0.002) << "reading " << k + 1;
}

// After the unit was started again its first reading comes one interval
// later, and the schedule waits for it instead of polling meanwhile.
TEST(ReadingSchedule, ARestartedUnitIsAwaitedOneIntervalLater) {
    ReadingSchedule schedule(1.0);
    EXPECT_DOUBLE_EQ(schedule.after_fetch(0.001, 0, 1), 1.0);
    schedule.restart(42.3);
    EXPECT_DOUBLE_EQ(schedule.after_fetch(42.31, 0, 1), 43.3);
}

} // namespace
