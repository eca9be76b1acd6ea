// The measurement thread's pause after a fetch that left room in its block.
#include "measure/acquisition/measurement_thread.h"

#include <gtest/gtest.h>

namespace {

struct PauseCase {
    uint32_t delivered;
    uint32_t room;
    double sample_interval;
    int expected_ms;
};

TEST(FillPause, HalfABlockUnlessItCameFull) {
    const PauseCase cases[] = {
        {100, 100, 0.001, 0},                            // the block came full: fetch again at once
        {120, 100, 0.001, 0},    {3, 100, 0.001, 50},    // 100 ms blocks: 50 ms
        {0, 100, 0.001, 50},     {10, 100000, 1e-6, 50}, // 1 us interval, 100 ms blocks
        {1, 10, 0.01, 50},                               // 100 readings a second: 5 a block
        {1, 50, 0.0001, 2},                              // 5 ms blocks
        {5, 100000, 1.0, 60000},                         // a wrong grant never waits more than a minute
        {5, 100, 0.0, 0},                                // no interval granted: no pause
        {5, 100, -1.0, 0},
    };
    for (const PauseCase& c : cases) {
        EXPECT_EQ(fill_pause_ms(c.delivered, c.room, c.sample_interval), c.expected_ms)
            << c.delivered << " of " << c.room << " at " << c.sample_interval;
    }
}

} // namespace

namespace {

// A pass that could not fetch (no free block, a failing fetch): 1 ms, or
// half a slow interval, at most 50 ms (a unit that comes back is read at
// most that late, with at most 20 tries a second meanwhile).
TEST(IdlePause, HalfASlowIntervalAtMostFiftyMilliseconds) {
    const struct {
        double sample_interval;
        int expected_ms;
    } cases[] = {
        {1e-6, 1},                           // fast streams keep their 1 ms
        {0.05, 1},                           // several readings per block
        {0.1, 50},                           // 100 ms, one reading per block
        {1.0, 50},  {2.0, 50}, {3600.0, 50}, // once an hour: still fetched within 50 ms
        {1e-99, 1},                          // no interval granted yet
        {0.0, 1},   {-1.0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idle_pause_ms(c.sample_interval), c.expected_ms) << c.sample_interval;
    }
}

} // namespace
