// The boundaries of a rotation period in local time, from midnight.
#include "measure/analysis/time_rotation.h"

#include "tests/analysis/local_moment.h"

#include <gtest/gtest.h>

namespace {

// The boundary lies strictly after the given moment: hourly at 14:00:00 gives 15:00:00, not the
// same moment again. Slots count from midnight, not from the moment, so 15 minutes at 10:07:30
// gives 10:15:00.
TEST(RotationBoundary, IsTheNextSlotOfThePeriodFromMidnight) {
    struct Case {
        const char* name;
        int minutes;
        std::time_t moment;
        std::time_t boundary;
    };
    // Seven minutes do not divide a day: the 205th slot ends at 23:55, and the next would end at
    // 00:02, but midnight cuts it short.
    const Case cases[] = {
        {"daily before midnight", 1440, local_moment(2027, 1, 3, 23, 59, 59), local_moment(2027, 1, 4, 0, 0, 0)},
        {"daily at midnight: the next one", 1440, local_moment(2027, 1, 4, 0, 0, 0), local_moment(2027, 1, 5, 0, 0, 0)},
        {"daily across a month", 1440, local_moment(2027, 1, 31, 12, 0, 0), local_moment(2027, 2, 1, 0, 0, 0)},
        {"hourly", 60, local_moment(2027, 1, 3, 13, 59, 0), local_moment(2027, 1, 3, 14, 0, 0)},
        {"hourly at the hour", 60, local_moment(2027, 1, 3, 14, 0, 0), local_moment(2027, 1, 3, 15, 0, 0)},
        {"hourly, last hour", 60, local_moment(2027, 1, 3, 23, 30, 0), local_moment(2027, 1, 4, 0, 0, 0)},
        {"quarter hours", 15, local_moment(2027, 1, 3, 10, 7, 30), local_moment(2027, 1, 3, 10, 15, 0)},
        {"seven minutes start again at midnight", 7, local_moment(2027, 1, 3, 23, 58, 0),
         local_moment(2027, 1, 4, 0, 0, 0)},
        {"seven minutes", 7, local_moment(2027, 1, 3, 0, 6, 59), local_moment(2027, 1, 3, 0, 7, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_rotation_boundary(RotationPeriod{c.minutes}, c.moment), c.boundary);
    }
    // A default period has no boundary; the result 0 marks that and must not be compared as a
    // time, since any present moment is past it.
    EXPECT_EQ(next_rotation_boundary(RotationPeriod{}, local_moment(2027, 1, 3, 12, 0, 0)), 0);
}

// Asking does not use up the boundary: due() stays true until restart() sets the next one.
TEST(TimeRotation, IsDueOnceTheBoundaryIsReachedAndCountsOnFromTheMove) {
    TimeRotation rotation;
    rotation.start(RotationPeriod{1440}, local_moment(2027, 1, 3, 23, 59, 58));
    EXPECT_FALSE(rotation.due(local_moment(2027, 1, 3, 23, 59, 59)));
    EXPECT_TRUE(rotation.due(local_moment(2027, 1, 4, 0, 0, 0)));
    EXPECT_TRUE(rotation.due(local_moment(2027, 1, 4, 0, 0, 3))); // a slow block end still moves it
    // Restarting three seconds late does not shift the schedule: the next boundary is midnight
    // again, not 24 hours after the move.
    rotation.restart(local_moment(2027, 1, 4, 0, 0, 3));
    EXPECT_FALSE(rotation.due(local_moment(2027, 1, 4, 23, 59, 59)));
    EXPECT_TRUE(rotation.due(local_moment(2027, 1, 5, 0, 0, 0)));

    // Without a period, even years later no rotation falls due.
    TimeRotation none;
    none.start(RotationPeriod{}, local_moment(2027, 1, 3, 23, 59, 58));
    EXPECT_FALSE(none.due(local_moment(2030, 1, 1, 0, 0, 0)));
}

} // namespace
