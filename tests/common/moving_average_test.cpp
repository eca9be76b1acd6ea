#include "common/moving_average.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MovingAverageTest, FreshAverageHasSizeOneAndZeroSizeKeepsIt) {
    MovingAverage mav;
    EXPECT_EQ(mav.capacity(), 1u);
    EXPECT_EQ(mav.count(), 0u);
    EXPECT_EQ(mav.average(), 0.0);
    EXPECT_FALSE(mav.is_full());
    mav.set_size(0);
    EXPECT_EQ(mav.capacity(), 1u);
    mav.add(4.0);
    mav.add(6.0);
    EXPECT_TRUE(mav.is_full());
    EXPECT_EQ(mav.average(), 6.0);
}

TEST(MovingAverageTest, WindowSlidesOverTheOldestValue) {
    MovingAverage mav;
    mav.set_size(3);
    EXPECT_EQ(mav.position(), 2u);
    struct Step {
        double value;
        double average;
        bool full;
    };
    const std::vector<Step> steps = {{1, 1.0, false}, {2, 1.5, false}, {3, 2.0, true},
                                     {4, 3.0, true},  {5, 4.0, true},  {-9, 0.0, true}};
    for (const auto& step : steps) {
        mav.add(step.value);
        EXPECT_DOUBLE_EQ(mav.average(), step.average) << step.value;
        EXPECT_EQ(mav.is_full(), step.full) << step.value;
    }
    EXPECT_EQ(mav.count(), 3u);
    EXPECT_EQ(mav.position(), 2u);
}

TEST(MovingAverageTest, AddAndAverageWaitsForAFullWindowUnlessPartialAllowed) {
    MovingAverage strict;
    strict.set_size(3);
    double out = -1.0;
    EXPECT_FALSE(strict.add_and_average(5.0, out, false));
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

TEST(MovingAverageTest, CopiesOwnTheirValues) {
    MovingAverage original;
    original.set_size(2);
    original.add(1.0);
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
    assigned = assigned;
    EXPECT_EQ(assigned.average(), 6.0);

    MovingAverage empty_copy(MovingAverage{});
    EXPECT_EQ(empty_copy.items(), nullptr);
}

} // namespace
