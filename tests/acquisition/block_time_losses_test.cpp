// Losses counted from block times: a backlog the unit still holds is no
// loss, a gap is counted once it shows where the unit held nothing, and
// jitter within the tolerance counts nothing.
#include "measure/acquisition/block_time_losses.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One block of a stream at 1 ms per sample with room for 100 rows (0 rows:
// an empty fetch at `end`).
struct Fetch {
    double end;
    uint32_t rows;
};

struct Case {
    const char* name;
    std::vector<Fetch> fetches;
    int64_t lost;
    std::vector<int32_t> gap_blocks; // the blocks named by a gap, in order
};

TEST(BlockTimeLosses, CountsWhatTheUnitDroppedOnly) {
    const std::vector<Case> cases = {
        {"clean, with jitter", {{0.050, 49}, {0.101, 52}, {0.150, 48}, {0.2005, 51}}, 0, {}},
        // Late by 250 ms: full blocks carry the backlog, the unit lost nothing.
        {"backlog caught up", {{0.050, 50}, {0.300, 100}, {0.301, 100}, {0.302, 52}}, 0, {}},
        // Stalled 3 s with a 1 s buffer: 2 s lost in block 2's time span.
        {"gap",
         {{0.050, 50},
          {3.050, 100},
          {3.051, 100},
          {3.100, 100},
          {3.101, 100},
          {3.150, 100},
          {3.200, 100},
          {3.201, 100},
          {3.202, 100},
          {3.203, 100},
          {3.204, 100},
          {3.300, 100},
          {3.301, 50}},
         3301 - 1200,
         {2}},
        // Every block full and behind: the unit may hold it all, or not.
        {"never drained", {{0.050, 100}, {0.500, 100}}, -1, {}},
        // One reading a second; the empty polls between settle the sum.
        {"slow, empty polls", {{1.01, 0}, {1.02, 1}, {1.50, 0}, {2.02, 1}, {2.50, 0}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTimeLosses losses;
        const bool slow = std::string(c.name).rfind("slow", 0) == 0;
        losses.begin(slow ? 1.0 : 0.001);
        std::vector<int32_t> gaps;
        double last_end = 0.0;
        int32_t index = 0;
        for (const Fetch& f : c.fetches) {
            std::optional<BlockTimeLosses::Gap> gap;
            if (f.rows == 0) {
                gap = losses.empty_fetch(f.end, last_end);
            } else {
                gap = losses.block(++index, last_end, f.end, f.rows, f.rows < (slow ? 1u : 100u));
                last_end = f.end;
            }
            if (gap) gaps.push_back(gap->block);
        }
        EXPECT_EQ(gaps, c.gap_blocks);
        if (c.lost > 0) {
            EXPECT_NEAR(static_cast<double>(losses.lost()), static_cast<double>(c.lost), 2.0);
        } else {
            EXPECT_EQ(losses.lost(), c.lost);
        }
    }
}

TEST(BlockTimeLosses, NothingIsKnownWithoutAGrantedInterval) {
    BlockTimeLosses losses;
    losses.begin(0.0);
    EXPECT_FALSE(losses.block(1, 0.0, 1.0, 10, true));
    EXPECT_EQ(losses.lost(), -1);
}

// A unit that answers with nothing for good: the readings it owes count.
TEST(BlockTimeLosses, AUnitThatStopsDeliveringLosesWhatItOwes) {
    BlockTimeLosses losses;
    losses.begin(0.001);
    losses.block(1, 0.0, 0.1, 99, true);
    const auto gap = losses.empty_fetch(2.1, 0.1);
    ASSERT_TRUE(gap);
    EXPECT_NEAR(static_cast<double>(losses.lost()), 2000.0, 3.0);
}

} // namespace
