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

TEST(FillPause, ATenthOfABlockAtMostTenMilliseconds) {
    const PauseCase cases[] = {
        {100, 100, 0.001, 0},                         // the block came full: fetch again at once
        {120, 100, 0.001, 0}, {3, 100, 0.001, 10},    // 100 ms blocks: 10 ms
        {0, 100, 0.001, 10},  {10, 100000, 1e-6, 10}, // 1 us interval, 100 ms blocks
        {1, 50, 0.0001, 0},                           // 5 ms blocks: a tenth is below a millisecond
        {1, 30, 0.001, 3},                            // 30 ms blocks
        {5, 100, 1.0, 10},                            // long blocks never wait longer than 10 ms
        {5, 100, 0.0, 0},                             // no interval granted: no pause
        {5, 100, -1.0, 0},
    };
    for (const PauseCase& c : cases) {
        EXPECT_EQ(fill_pause_ms(c.delivered, c.room, c.sample_interval), c.expected_ms)
            << c.delivered << " of " << c.room << " at " << c.sample_interval;
    }
}

} // namespace

namespace {

// Polls that found nothing: 1 ms, or a hundredth of a slow interval, at most 20 ms.
TEST(IdlePause, AHundredthOfASlowIntervalAtMostTwentyMilliseconds) {
    const struct {
        double sample_interval;
        int expected_ms;
    } cases[] = {
        {1e-6, 1},                           // fast streams keep their 1 ms
        {0.1, 1},                            // 100 ms, one reading per block
        {0.2, 2},                            // 5 readings a second
        {1.0, 10},  {2.0, 20}, {3600.0, 20}, // once an hour: still fetched within 20 ms
        {1e-99, 1},                          // no interval granted yet
        {0.0, 1},   {-1.0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idle_pause_ms(c.sample_interval), c.expected_ms) << c.sample_interval;
    }
}

} // namespace
