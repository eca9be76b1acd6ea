// The plot feed on the real analysis thread over hand-made blocks: per time
// bucket the minimum and maximum of every series equal those of a plain
// row-by-row model (a single-sample spike, a computed channel, moving
// averages while filling and when full), over- and underflows land in the
// bucket of their row, a slow stream hands over every reading, a reader a
// ring behind gets a wider bucket instead of a hole, and producer and
// consumer on two threads agree (run it under TSan).
#include "measure/analysis/plot_feed.h"
#include "measure/analysis/analysis_thread.h"
#include "measure/analysis/sample_intake.h"
#include "measure/analysis/stream_preparation.h"
#include "tests/support/recording_events.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace {

// Channels 1 and 2 streamed (2 with a MAV of 4), channel 3 computed as 2 x channel 1.
const char* const feed_config =
    "ENTRY_CHANNEL=\"1\"\n    TYPE=\"1\" ACTION=\"1\" NAME=\"probe\" UNIT=\"mV\"\n"
    "ENTRY_CHANNEL=\"2\"\n    TYPE=\"1\" ACTION=\"1\" NAME=\"flow\" UNIT=\"l/min\" MAV=\"4\"\n"
    "ENTRY_CHANNEL=\"3\"\n    TYPE=\"2\" ACTION=\"1\" NAME=\"double probe\" START_VALUE=\"av1\" FUNCTION=\"3;2\"\n";

struct Row {
    int16_t probe;
    int16_t flow;
};

// What a bucket should hold, from the rows alone.
struct Expected {
    int rows = 0;
    float low[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
    float high[4] = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
    int overflows = 0; // of flow
    int underflows = 0;
    void take(int s, float v) {
        low[s] = std::min(low[s], v);
        high[s] = std::max(high[s], v);
    }
};

class PlotFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(config.load_configuration(folder.write("feed.cfg", feed_config), error), 0) << error;
        const int32_t channels[] = {1, 2};
        queue.configure({2, channels, 2 * 20000, queue_mode::keep_count, 8, 8});
        queue.jump_thresholds[0] = 99999;
        queue.jump_thresholds[1] = 99999;
        feed.begin_stream(config, queue);
        feed.set_wanted(1, 0xF); // every series, as a plot that shows them all
    }

    void queue_block(int index, double start, double end, const std::vector<Row>& rows) {
        RawBlock* taken = queue.take_free_block();
        ASSERT_NE(taken, nullptr);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            taken->samples()[2 * r] = rows[r].probe;
            taken->samples()[2 * r + 1] = rows[r].flow;
        }
        taken->fill(start, end, static_cast<int32_t>(rows.size()), index);
    }

    void run_analysis() {
        run_state.set_run_state(run_stopped);
        AnalysisContext context{queue,    run_state, log,    events,  config, counters, device,
                                interval, settings,  memory, nullptr, &feed,  nullptr};
        analysis_thread(context);
    }

    std::vector<PlotBucket> take_all() {
        std::vector<PlotBucket> buckets;
        PlotBucket bucket;
        while (feed.pop(bucket))
            buckets.push_back(bucket);
        return buckets;
    }

    // The model: each row's bucket by its row time, the values as the
    // evaluation makes them (a MAV of 4 takes each row twice).
    std::map<int64_t, Expected> model(double start, double end, const std::vector<Row>& rows) {
        std::map<int64_t, Expected> buckets;
        MovingAverage mav;
        mav.set_size(4);
        const double step = (end - start) / static_cast<double>(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const double time = start + static_cast<double>(k + 1) * step;
            Expected& e = buckets[static_cast<int64_t>(std::floor(time / PlotFeed::default_bucket_seconds))];
            ++e.rows;
            mav.add(rows[k].flow);
            mav.add(rows[k].flow);
            e.take(0, rows[k].probe);
            e.take(1, rows[k].flow);
            e.take(2, 2.0f * rows[k].probe);
            e.take(3, static_cast<float>(mav.average()));
            if (rows[k].flow == 32767) ++e.overflows;
            if (rows[k].flow == -32767) ++e.underflows;
        }
        return buckets;
    }

    TempFolder folder{"measure-plot-feed"};
    RecordingEvents events;
    MessageLog log;
    RunState run_state;
    Configuration config;
    BlockQueue queue;
    RunCounters counters;
    DrDaqDevice device;
    std::atomic<int> interval{1};
    AnalysisSettings settings;
    AnalysisMemory memory;
    PlotFeed feed;
};

TEST_F(PlotFeedTest, SeriesAreNamedAsTheConfigurationNamesThem) {
    const PlotLayout& layout = feed.layout();
    EXPECT_EQ(layout.stream, 1u);
    EXPECT_EQ(layout.stream_channels, 2);
    ASSERT_EQ(layout.series.size(), 4u); // values of 1, 2 and 3, then the MAV of 2
    EXPECT_EQ(layout.series[0].label(), "probe [mV]");
    EXPECT_EQ(layout.series[1].label(), "flow [l/min]");
    EXPECT_EQ(layout.series[2].label(), "double probe"); // no UNIT
    EXPECT_EQ(layout.series[3].label(), "flow MAV [l/min]");
    EXPECT_EQ(layout.series[0].stream_position, 0);
    EXPECT_TRUE(layout.series[0].shown && layout.series[1].shown); // the stream channels' values
    EXPECT_FALSE(layout.series[2].shown || layout.series[3].shown);
    EXPECT_EQ(layout.series[2].stream_position, -1);
    EXPECT_EQ(layout.left_out, 0);
}

// 100 us rows: ten to a bucket, so a single sample must survive among its
// neighbours; the flow's over- and underflow sit on a bucket's first row,
// where the counters are ahead of the bucket that ends.
TEST_F(PlotFeedTest, BucketsHoldTheExtremesOfTheirRowsAndTheFlowsOfTheirRows) {
    std::vector<Row> rows(1000);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k] = {100, static_cast<int16_t>(static_cast<int>(k % 37) * 10 - 150)};
    }
    rows[537].probe = 5000; // the spike
    rows[538].probe = -20;  // and a dip right after it
    const double start = 0.0;
    const double end = 0.1;
    const auto first_row_of = [&](int64_t bucket) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (std::floor((start + static_cast<double>(k + 1) * (end - start) / 1000.0) / 0.001) == bucket) return k;
        }
        return rows.size();
    };
    rows[first_row_of(81)].flow = 32767;
    rows[first_row_of(81) + 1].flow = -32767;
    rows[first_row_of(90) - 1].flow = -32767; // the last row of bucket 89
    queue_block(1, start, end, rows);
    run_analysis();

    const std::map<int64_t, Expected> expected = model(start, end, rows);
    const std::vector<PlotBucket> buckets = take_all();
    ASSERT_EQ(buckets.size(), expected.size());
    int rows_seen = 0;
    for (const PlotBucket& bucket : buckets) {
        SCOPED_TRACE("bucket " + std::to_string(bucket.index));
        ASSERT_EQ(expected.count(bucket.index), 1u);
        const Expected& e = expected.at(bucket.index);
        EXPECT_EQ(bucket.rows, e.rows);
        EXPECT_EQ(bucket.stream, 1u);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(bucket.low[static_cast<std::size_t>(s)], e.low[s]) << "series " << s;
            EXPECT_EQ(bucket.high[static_cast<std::size_t>(s)], e.high[s]) << "series " << s;
        }
        EXPECT_EQ(bucket.overflows[1], e.overflows);
        EXPECT_EQ(bucket.underflows[1], e.underflows);
        EXPECT_EQ(bucket.overflows[0], 0);
        EXPECT_LE(bucket.first_time, bucket.last_time);
        rows_seen += bucket.rows;
    }
    EXPECT_EQ(rows_seen, 1000);
    EXPECT_EQ(expected.at(53).high[0], 5000.0f); // the model itself has the spike where the test put it
    EXPECT_EQ(expected.at(81).overflows, 1);
}

// Asked for, every row reaches the reader at full rate: its time, the raw
// samples, the computed value and the MAV as the evaluation made them; a
// series not shown reads NaN.
TEST_F(PlotFeedTest, RowsAtFullRateReachTheReaderAskingForThem) {
    feed.ask_for_samples();
    feed.begin_stream(config, queue, 0.0001);
    ASSERT_EQ(feed.layout().stream, 2u);
    feed.set_wanted(2, 0x7); // not the MAV
    std::vector<Row> rows(1000);
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = {static_cast<int16_t>(k % 50), static_cast<int16_t>(-static_cast<int>(k))};
    queue_block(1, 0.0, 0.1, rows);
    run_analysis();
    std::vector<std::vector<float>> got;
    std::vector<double> times;
    PlotSampleRing& ring = feed.samples();
    EXPECT_EQ(ring.stream(), 2u);
    ring.take_all([&](double time, const float* values) {
        times.push_back(time);
        got.emplace_back(values, values + ring.series());
    });
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); k += 97) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(times[k], static_cast<double>(k + 1) * 0.0001);
        EXPECT_EQ(got[k][0], rows[k].probe);
        EXPECT_EQ(got[k][1], rows[k].flow);
        EXPECT_EQ(got[k][2], 2.0f * rows[k].probe);
        EXPECT_TRUE(std::isnan(got[k][3]));
    }
}

// A series the plot does not show is not fed (its buckets are empty) until
// the plot asks for it; from the next bucket on it is. The raw samples of the
// stream channels are always there.
TEST_F(PlotFeedTest, OnlyTheSeriesThePlotShowsAreFedFromTheNextBucketOn) {
    feed.set_wanted(1, 0x1);                        // the probe only
    feed.set_wanted(7, 0xF);                        // another stream's wish changes nothing
    queue_block(1, 0.0, 0.002, {{1, 10}, {2, 20}}); // two buckets of a row
    run_analysis();
    std::vector<PlotBucket> buckets = take_all();
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].high[1], 10.0f);             // raw: fed all the same
    EXPECT_GT(buckets[0].low[2], buckets[0].high[2]); // computed: empty
    EXPECT_GT(buckets[1].low[3], buckets[1].high[3]); // MAV: empty
    feed.set_wanted(1, 0xD);                          // and now the MAV and the computed channel
    queue_block(2, 0.002, 0.004, {{3, 30}, {4, 40}});
    run_analysis();
    buckets = take_all();
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[1].high[2], 8.0f);
    EXPECT_LE(buckets[1].low[3], buckets[1].high[3]);
}

// A slow stream gives one row per block: each reading is handed over at its
// block's end, so a plot shows it at once; a block that ends inside a
// bucket hands over the part it has.
TEST_F(PlotFeedTest, EveryBlockEndHandsOverWhatItHas) {
    for (int reading = 1; reading <= 3; ++reading) {
        queue_block(reading, reading - 1.0, reading, {{static_cast<int16_t>(10 * reading), 0}});
        run_analysis();
        const std::vector<PlotBucket> buckets = take_all();
        ASSERT_EQ(buckets.size(), 1u) << "reading " << reading;
        EXPECT_EQ(buckets[0].rows, 1);
        EXPECT_DOUBLE_EQ(buckets[0].first_time, reading);
        EXPECT_EQ(buckets[0].low[0], 10.0f * reading);
        EXPECT_EQ(buckets[0].high[0], 10.0f * reading);
    }
    // Two blocks of 2 rows inside one bucket: two hand-overs of that bucket.
    queue_block(4, 3.0, 3.0004, {{1, 0}, {2, 0}});
    queue_block(5, 3.0004, 3.0008, {{3, 0}, {4, 0}});
    run_analysis();
    const std::vector<PlotBucket> buckets = take_all();
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].index, buckets[1].index);
    EXPECT_EQ(buckets[0].high[0], 2.0f);
    EXPECT_EQ(buckets[1].low[0], 3.0f);
}

// A reader that takes nothing for longer than the ring holds: the producer
// keeps the rows in one widening bucket, which keeps the late spike, and
// goes on as usual once the reader has taken the ring.
TEST_F(PlotFeedTest, AReaderARingBehindGetsAWiderBucketNotAHole) {
    const int row_count = static_cast<int>(PlotFeed::capacity) + 500;
    std::vector<Row> rows(static_cast<std::size_t>(row_count), Row{7, 0});
    rows[static_cast<std::size_t>(row_count) - 100].probe = 9999;
    queue_block(1, 0.0, 0.001 * row_count, rows); // a bucket per row
    run_analysis();
    EXPECT_GT(feed.widened(), 0u);
    std::vector<PlotBucket> buckets = take_all();
    ASSERT_EQ(buckets.size(), PlotFeed::capacity);
    queue_block(2, 0.001 * row_count, 0.001 * row_count + 0.0005, {{8, 0}});
    run_analysis();
    const std::vector<PlotBucket> rest = take_all();
    ASSERT_EQ(rest.size(), 2u); // the widened bucket, then the new row's
    int rows_before = 0;
    for (const PlotBucket& bucket : buckets)
        rows_before += bucket.rows;
    EXPECT_EQ(rows_before + rest[0].rows, row_count);
    EXPECT_GT(rest[0].rows, 100);
    EXPECT_EQ(rest[0].high[0], 9999.0f);
    EXPECT_EQ(rest[0].low[0], 7.0f);
    EXPECT_EQ(rest[0].index, buckets.back().index + 1);
    EXPECT_EQ(rest[1].rows, 1);
    EXPECT_EQ(rest[1].high[0], 8.0f);
}

// Producer and consumer on their own threads, as in a stream: every row
// arrives once, in order, with the spike; the rows at full rate come in
// whole blocks, in order, each as written.
TEST_F(PlotFeedTest, ProducerAndConsumerOnTwoThreadsAgree) {
    feed.ask_for_samples();
    feed.begin_stream(config, queue, 0.001);
    feed.set_wanted(2, 0xF);
    int sampled = 0;
    bool rows_right = true;
    double last_row_time = -1.0;
    auto take_rows = [&] {
        feed.samples().take_all([&](double time, const float* values) {
            const auto k = static_cast<int>(std::lround(time / 0.001)) % 50;
            rows_right = rows_right && time > last_row_time &&
                         (values[0] == static_cast<float>(k - 1 < 0 ? 49 : k - 1) || values[0] == 30000.0f);
            last_row_time = time;
            ++sampled;
        });
    };
    constexpr int blocks = 400;
    constexpr int rows_per_block = 50; // a bucket per row, many ring turns
    std::atomic<bool> done{false};
    int rows_taken = 0;
    float highest = 0.0f;
    double last_time = -1.0;
    bool in_order = true;
    std::thread consumer([&] {
        PlotBucket bucket;
        while (true) {
            const bool finished = done.load(std::memory_order_acquire);
            while (feed.pop(bucket)) {
                rows_taken += bucket.rows;
                highest = std::max(highest, bucket.high[0]);
                in_order = in_order && bucket.first_time > last_time;
                last_time = bucket.last_time;
            }
            take_rows();
            if (finished) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int b = 0; b < blocks; ++b) {
        RawBlock* block = queue.take_free_block();
        ASSERT_NE(block, nullptr);
        for (int k = 0; k < rows_per_block; ++k) {
            block->samples()[2 * k] = static_cast<int16_t>(b == 321 && k == 7 ? 30000 : k);
        }
        block->fill(b * 0.05, (b + 1) * 0.05, rows_per_block, b + 1);
        ASSERT_EQ(queue.next_filled_block(), block);
        feed.begin_block(*block);
        for (int k = 0; k < rows_per_block; ++k)
            feed.take_row(k);
        feed.end_block();
        block->give_back();
    }
    // What found the ring full at the last block's end follows as soon as there is room.
    while (!feed.hand_over_waiting())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    done.store(true, std::memory_order_release);
    consumer.join();
    EXPECT_EQ(rows_taken, blocks * rows_per_block);
    EXPECT_EQ(highest, 30000.0f);
    EXPECT_TRUE(in_order);
    EXPECT_GT(sampled, 0);
    EXPECT_EQ(sampled % rows_per_block, 0);
    EXPECT_TRUE(rows_right);
}

// The ring has one producer and one consumer per stream; the next stream
// may have new threads for both.
using PlotFeedDeathTest = PlotFeedTest;
TEST_F(PlotFeedDeathTest, EachSideOfTheRingHasOneThreadPerStream) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    queue_block(1, 0.0, 0.1, {{1, 2}});
    RawBlock* block = queue.next_filled_block();
    ASSERT_NE(block, nullptr);
    PlotBucket bucket;
    std::thread([&] {
        feed.begin_block(*block);
        feed.take_row(0);
        feed.end_block();
    }).join();
    std::thread([&] { EXPECT_TRUE(feed.pop(bucket)); }).join();
    EXPECT_DEATH(feed.begin_block(*block), "one thread of a stream feeds the plot");
    EXPECT_DEATH(feed.pop(bucket), "one thread of a stream reads the plot's buckets");

    feed.begin_stream(config, queue);
    feed.begin_block(*block);
    feed.end_block();
    EXPECT_FALSE(feed.pop(bucket)); // a bucket of the new stream needs rows
}

} // namespace
