// The history a live plot keeps: whichever level a span is drawn from, a
// single-sample spike is in its column; the finest level that still reaches
// back is used; buckets that a block's end cut in two are one again; and a
// slow stream's sparse readings are kept one by one.
#include "measure/analysis/plot_history.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

PlotLayout one_channel_layout() {
    PlotLayout layout;
    layout.stream = 1;
    layout.stream_channels = 1;
    layout.bucket_seconds = 0.001;
    PlotSeries series;
    series.name = "probe";
    series.stream_position = 0;
    layout.series.push_back(series);
    return layout;
}

PlotBucket bucket_at(double time, float low, float high, int overflows = 0) {
    PlotBucket bucket;
    bucket.stream = 1;
    bucket.index = static_cast<int64_t>(std::floor(time / 0.001));
    bucket.first_time = time;
    bucket.last_time = time;
    bucket.rows = 1;
    bucket.low.fill(INFINITY);
    bucket.high.fill(-INFINITY);
    bucket.low[0] = low;
    bucket.high[0] = high;
    bucket.overflows[0] = overflows;
    return bucket;
}

// The largest value of the columns and the column that holds it.
float highest(const PlotColumns& columns, int& at) {
    float best = -INFINITY;
    at = -1;
    for (int c = 0; c < columns.count(); ++c) {
        if (columns.has_rows(c) && columns.high_of(c, 0) > best) {
            best = columns.high_of(c, 0);
            at = c;
        }
    }
    return best;
}

// 1 ms buckets for 300 s (the finest levels have dropped their oldest), a
// spike at 10.0005 s and one at 299.5 s with an overflow.
TEST(PlotHistoryTest, SpikesShowInTheirColumnAtEverySpanFromTheFinestLevelThatReachesBack) {
    PlotHistory history;
    history.reset(one_channel_layout());
    for (int k = 0; k < 300000; ++k) {
        const double t = 0.0005 + 0.001 * k;
        const bool early = k == 10000;
        const bool late = k == 299500;
        history.add(bucket_at(t, -1.0f, early ? 500.0f : late ? 800.0f : 1.0f, late ? 1 : 0));
    }
    EXPECT_NEAR(history.last_time(), 299.9995, 1e-9);
    struct Case {
        double begin, end;
        int columns;
        int level; // expected level
        float spike;
        double spike_time;
    };
    const Case cases[] = {
        {298.0, 300.0, 600, 0, 800.0f, 299.5005},  // 2 s: 2000 buckets of 1 ms, within 4 per column
        {290.0, 300.0, 1000, 1, 800.0f, 299.5005}, // level 0 no longer reaches back 10 s
        {290.0, 300.0, 600, 2, 800.0f, 299.5005},  // level 1 would have too many buckets per column
        {240.0, 300.0, 1000, 2, 800.0f, 299.5005},
        {0.0, 300.0, 600, 4, 800.0f, 299.5005}, // level 3 no longer reaches back to 0 s
        {9.0, 11.0, 600, 4, 500.0f, 10.0005},   // an old span: only a coarse level still has it
        {0.0, 300.0, 1, 7, 800.0f, 299.5005},   // one column: the coarsest level
    };
    PlotColumns columns;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.begin) + " .. " + std::to_string(c.end));
        history.columns(c.begin, c.end, c.columns, columns);
        EXPECT_EQ(columns.level, c.level);
        int at = -1;
        EXPECT_EQ(highest(columns, at), c.spike);
        ASSERT_GE(at, 0);
        const double width = (c.end - c.begin) / c.columns;
        // Its column is where the spike's time is, give or take the level's bucket.
        const double level_width = 0.001 * std::pow(4.0, c.level);
        EXPECT_NEAR(c.begin + (at + 0.5) * width, c.spike_time, width / 2 + level_width);
        if (c.spike == 800.0f) {
            EXPECT_EQ(columns.overflows[static_cast<std::size_t>(at)], 1);
        }
    }
    // Before the first row nothing is drawn.
    history.columns(-10.0, -5.0, 100, columns);
    int at = -1;
    EXPECT_EQ(highest(columns, at), -INFINITY);
}

TEST(PlotHistoryTest, ABucketCutByABlockEndIsOneAgainAndANewStreamStartsEmpty) {
    PlotHistory history;
    history.reset(one_channel_layout());
    PlotBucket first = bucket_at(1.0002, 5.0f, 6.0f, 1);
    PlotBucket second = bucket_at(1.0007, 2.0f, 3.0f, 2);
    history.add(first);
    history.add(second);
    PlotColumns columns;
    history.columns(1.0, 1.002, 2, columns); // a column per bucket
    EXPECT_TRUE(columns.has_rows(0));
    EXPECT_FALSE(columns.has_rows(1));
    EXPECT_EQ(columns.low_of(0, 0), 2.0f);
    EXPECT_EQ(columns.high_of(0, 0), 6.0f);
    EXPECT_EQ(columns.overflows[0], 3);
    EXPECT_DOUBLE_EQ(history.last_time(), 1.0007);

    PlotLayout next = one_channel_layout();
    next.stream = 2;
    history.reset(next);
    EXPECT_TRUE(history.empty());
}

// One reading a second for two hours: more readings than a level holds, so
// the finest level has dropped its oldest; the last hour is still drawn
// reading by reading, each in a column of its own.
TEST(PlotHistoryTest, ASlowStreamKeepsEachReading) {
    PlotHistory history;
    history.reset(one_channel_layout());
    for (int k = 1; k <= 7200; ++k)
        history.add(bucket_at(k, static_cast<float>(k % 7), static_cast<float>(k % 7)));
    PlotColumns columns;
    history.columns(3600.5, 7200.5, 3600, columns);
    int filled = 0;
    for (int c = 0; c < columns.count(); ++c) {
        if (!columns.has_rows(c)) continue;
        ++filled;
        EXPECT_EQ(columns.low_of(c, 0), columns.high_of(c, 0));
        EXPECT_NEAR(columns.time[static_cast<std::size_t>(c)], 3601.0 + c, 1e-6);
    }
    EXPECT_EQ(filled, 3600);
    EXPECT_EQ(columns.nearest(5000.2), 5000 - 3601);
}

} // namespace
