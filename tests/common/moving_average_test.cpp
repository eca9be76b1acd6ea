#include "common/moving_average.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(MovingAverageTest, FreshAverageHasSizeOneAndZeroSizeKeepsIt) {
    MovingAverage mav;
    EXPECT_EQ(mav.capacity(), 1u);
    EXPECT_EQ(mav.count(), 0u);
    EXPECT_EQ(mav.average(), 0.0);
    EXPECT_FALSE(mav.is_full());
    mav.set_size(0);
    // A size of 0 is ignored, so the window keeps its one slot: 6.0 replaces 4.0 and the average
    // is 6.0, not 5.0. An empty window averages to 0.0 instead of dividing by its count of zero.
    EXPECT_EQ(mav.capacity(), 1u);
    mav.add(4.0);
    mav.add(6.0);
    EXPECT_TRUE(mav.is_full());
    EXPECT_EQ(mav.average(), 6.0);
}

TEST(MovingAverageTest, WindowSlidesOverTheOldestValue) {
    MovingAverage mav;
    mav.set_size(3);
    // The position is the slot written last. It starts at the end of the ring so that the first
    // add wraps round to slot 0.
    EXPECT_EQ(mav.position(), 2u);
    struct Step {
        double value;
        double average;
        bool full;
    };
    // From the fourth value on, the oldest drops out: 4 replaces 1, giving (2 + 3 + 4) / 3 = 3,
    // and -9 replaces 3, giving (4 + 5 - 9) / 3 = 0.
    const std::vector<Step> steps = {{1, 1.0, false}, {2, 1.5, false}, {3, 2.0, true},
                                     {4, 3.0, true},  {5, 4.0, true},  {-9, 0.0, true}};
    for (const auto& step : steps) {
        mav.add(step.value);
        EXPECT_DOUBLE_EQ(mav.average(), step.average) << step.value;
        EXPECT_EQ(mav.is_full(), step.full) << step.value;
    }
    EXPECT_EQ(mav.count(), 3u);
    // Six values are two whole laps of three slots, so the last write is in slot 2 again.
    EXPECT_EQ(mav.position(), 2u);
}

TEST(MovingAverageTest, AddAndAverageWaitsForAFullWindowUnlessPartialAllowed) {
    MovingAverage strict;
    strict.set_size(3);
    double out = -1.0;
    EXPECT_FALSE(strict.add_and_average(5.0, out, false));
    // A false return leaves the output alone, so the caller's -1.0 survives. The value is still
    // added, though: the third call averages 5, 7 and 9 to 7.
    EXPECT_EQ(out, -1.0);
    EXPECT_FALSE(strict.add_and_average(7.0, out, false));
    EXPECT_TRUE(strict.add_and_average(9.0, out, false));
    EXPECT_EQ(out, 7.0);

    MovingAverage partial;
    partial.set_size(3);
    EXPECT_TRUE(partial.add_and_average(5.0, out, true));
    EXPECT_EQ(out, 5.0);
}

TEST(MovingAverageTest, SetSizeEmptiesAndStartsAtIndexZero) {
    MovingAverage mav;
    mav.set_size(3);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        mav.add(v);
    mav.set_size(4);
    EXPECT_EQ(mav.capacity(), 4u);
    EXPECT_EQ(mav.count(), 0u);
    EXPECT_EQ(mav.sum(), 0.0);
    // After this change to a larger size there is no buffer until the first add, so items() must
    // not be read before then.
    EXPECT_EQ(mav.items(), nullptr);
    mav.add(10.0);
    EXPECT_EQ(mav.count(), 1u);
    EXPECT_EQ(mav.position(), 0u);
    EXPECT_EQ(mav.items()[0], 10.0);
    EXPECT_EQ(mav.average(), 10.0); // no old value survives the change of size

    mav.set_size(0); // empties, keeps the size
    EXPECT_EQ(mav.capacity(), 4u);
    EXPECT_EQ(mav.count(), 0u);
    EXPECT_EQ(mav.average(), 0.0);
}

// Emptied and sized again and again (as the adaptive smoothing window of a
// frequency is at every crossing), an average gives exactly what a fresh one
// of that size gives, whether its buffer is the kept one or a new one; the
// kept memory serves every size it has room for.
TEST(MovingAverageTest, AnAverageEmptiedAgainGivesWhatAFreshOneGives) {
    struct Resize {
        uint32_t size; // 0: set_size(0), the size stays
        int values;
        bool same_memory; // the buffer before it serves again (a new one may get the same address)
    };
    // A new buffer is expected when the size outgrows the kept one, as 67 does after 66. Going
    // down to 1 reuses the room for 67, and 199 fits in the buffer made for 200.
    const std::vector<Resize> steps = {
        {50, 120, false}, {50, 80, true}, {20, 30, true},    {0, 10, true}, {66, 5, false},
        {67, 100, false}, {1, 3, true},   {200, 250, false}, {0, 0, true},  {199, 400, true},
    };
    MovingAverage reused;
    uint32_t seed = 12345;
    const double* previous = nullptr;
    // The size in force, remembered because a step of 0 leaves it unchanged and the fresh average
    // must be given the real one.
    uint32_t size = 1;
    for (const Resize& step : steps) {
        SCOPED_TRACE(step.size);
        reused.set_size(step.size);
        if (step.size > 0) size = step.size;
        MovingAverage fresh;
        fresh.set_size(size);
        for (int i = 0; i < step.values; ++i) {
            // Unsigned arithmetic wraps, so this gives the same sequence on each run. The top 24
            // bits scale to values from -8000 to about 8777, so sums cancel and round.
            seed = seed * 1664525u + 1013904223u;
            const double value = static_cast<double>(seed >> 8) * 0.001 - 8000.0;
            double a = 0.0;
            double b = 0.0;
            if (i % 3 == 0) {
                reused.add_twice(value);
                fresh.add_twice(value);
            } else {
                EXPECT_EQ(reused.add_and_average(value, a, false), fresh.add_and_average(value, b, false));
                EXPECT_EQ(a, b);
            }
            // Exact equality is intended: a remainder of the earlier window left in the sum would
            // show here even if it were only a rounding error.
            ASSERT_EQ(reused.sum(), fresh.sum()) << "value " << i;
            ASSERT_EQ(reused.count(), fresh.count());
            ASSERT_EQ(reused.position(), fresh.position());
            ASSERT_EQ(reused.is_full(), fresh.is_full());
            ASSERT_EQ(reused.average(), fresh.average());
        }
        if (step.values > 0 && step.same_memory) {
            EXPECT_EQ(reused.items(), previous);
        }
        // A step without values keeps the earlier pointer, so the step of size 199 is compared
        // with the buffer filled at size 200.
        if (step.values > 0) previous = reused.items();
    }
}

// A buffer reserved before a stream serves its first value, also after the
// stream's start emptied the average: no value allocates, none is dropped.
TEST(MovingAverageTest, AReservedBufferServesTheFirstValues) {
    MovingAverage mav;
    mav.set_size(4);
    ASSERT_TRUE(mav.reserve());
    const double* reserved = mav.items();
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(mav.count(), 0u);
    EXPECT_EQ(mav.average(), 0.0);
    mav.set_size(0);
    mav.add_twice(3.0);
    mav.add(6.0);
    EXPECT_EQ(mav.items(), reserved);
    EXPECT_EQ(mav.count(), 3u);
    EXPECT_EQ(mav.average(), 4.0);
    EXPECT_TRUE(mav.reserve()) << "a made buffer is kept";
    EXPECT_EQ(mav.items(), reserved);
}

TEST(MovingAverageTest, CopiesOwnTheirValues) {
    MovingAverage original;
    original.set_size(2);
    original.add(1.0);
    // Both start from 1.0 and then diverge: the copy averages 1 and 3 to 2, the original 1 and 5
    // to 3. A shared buffer would let one add overwrite the other's.
    MovingAverage copy(original);
    EXPECT_NE(copy.items(), original.items());
    copy.add(3.0);
    original.add(5.0);
    EXPECT_EQ(copy.average(), 2.0);
    EXPECT_EQ(original.average(), 3.0);

    MovingAverage assigned;
    assigned = original;
    assigned.add(7.0); // replaces the 1.0
    EXPECT_EQ(assigned.average(), 6.0);
    EXPECT_EQ(original.average(), 3.0);
    // Assigning to itself must keep the values 5 and 7, which a release of the buffer before
    // copying would lose.
    assigned = assigned;
    EXPECT_EQ(assigned.average(), 6.0);

    MovingAverage empty_copy(MovingAverage{});
    EXPECT_EQ(empty_copy.items(), nullptr);
}

} // namespace
