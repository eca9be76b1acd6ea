// The simulated unit through its driver function table: pacing, sample
// limit, buffer and lost values, faults, single reads, determinism.
#include "measure/acquisition/simulator/sim_driver.h"
#include "measure/acquisition/simulator/sim_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One open simulated unit, configured with a spec and an interval.
class SimUnit : public ::testing::Test {
protected:
    // A handle other than 0 means the test left its unit open. Tests that close the unit as their
    // last use of it set the handle to 0 so that it is not closed twice.
    void TearDown() override {
        if (handle != 0) api.close_unit(handle);
    }

    // configure has to come first, since a unit takes its spec when it is opened. A failed ASSERT
    // leaves only this helper, not the calling test. The old handle is overwritten, so a test that
    // opens again closes the earlier unit first.
    void open(const std::string& spec) {
        std::string error;
        ASSERT_TRUE(drdaq_sim::configure(spec, error)) << error;
        ASSERT_EQ(api.open_unit(&handle), 0);
        ASSERT_GT(handle, 0);
    }

    // block_us / samples_per_block is the sample interval.
    void stream(std::vector<int32_t> stream_channels, uint32_t block_us = 100000, uint32_t samples_per_block = 100,
                uint32_t buffer_values = 1000000) {
        // Kept in stream order, because fetch and expected derive the row width and the order of
        // values from it.
        channels = stream_channels;
        // The driver writes the interval it grants back into this variable, and it may differ from
        // the request.
        uint32_t granted = block_us;
        ASSERT_EQ(api.set_interval(handle, &granted, samples_per_block, channels.data(),
                                   static_cast<int16_t>(channels.size())),
                  0);
        // Seconds per sample, from the granted time: the default 100000 us over 100 samples gives
        // 0.001.
        sample_interval = granted / static_cast<double>(samples_per_block) * 1e-6;
        ASSERT_EQ(api.run(handle, buffer_values, 2), 0);
    }

    // One fetch of up to `room` rows, appended to `rows_got`; returns the status.
    int32_t fetch(uint32_t room, std::vector<int16_t>& rows_got, uint16_t* mask_out = nullptr) {
        // One place more than the room asked for, filled with a marker. If the marker has changed
        // after the call, the driver wrote past the end.
        std::vector<int16_t> buffer(room * channels.size() + 1, -1234);
        uint32_t n = room;
        // Starts with all bits set, so a caller that expects a zero mask also learns that the
        // driver wrote it.
        uint16_t mask = 0xFFFF;
        uint32_t trigger = 99;
        int32_t status = api.get_values(handle, buffer.data(), &n, &mask, &trigger);
        EXPECT_LE(n, room);
        EXPECT_EQ(buffer[room * channels.size()], -1234) << "wrote past the room";
        // n comes back as the number of rows, so n times the channel count gives the values to
        // keep. A failed call that sets n to 0 adds nothing.
        rows_got.insert(rows_got.end(), buffer.begin(), buffer.begin() + n * channels.size());
        if (mask_out) *mask_out = mask;
        return status;
    }

    // Fetches with the given room sizes in turn until `total` rows are there.
    std::vector<int16_t> fetch_all(uint64_t total, const std::vector<uint32_t>& rooms) {
        std::vector<int16_t> got;
        // total counts rows while got holds single values, hence the multiplication. In real time
        // a fetch may bring few rows or none, so the loop goes by what has arrived and not by a
        // number of calls.
        for (std::size_t i = 0; got.size() < total * channels.size(); ++i) {
            EXPECT_EQ(fetch(rooms[i % rooms.size()], got), 0);
            // Without this a unit that keeps failing would never fill got and the loop would not
            // end.
            if (::testing::Test::HasFailure()) break;
        }
        return got;
    }

    // What the signal text says sample k of each stream channel is.
    std::vector<int16_t> expected(const std::string& spec_text, uint64_t first, uint64_t count) {
        SimSpec spec;
        std::string error;
        EXPECT_TRUE(parse_sim_spec(spec_text, spec, error)) << error;
        std::vector<int16_t> rows;
        // A new generator is built for each value, so the expectation depends on k alone and not
        // on which samples were asked for before.
        for (uint64_t k = first; k < first + count; ++k)
            for (int32_t c : channels)
                rows.push_back(SimChannelGenerator(spec.channels[c - 1], c, sample_interval).value(k));
        return rows;
    }

    uint64_t lost() {
        uint64_t value = 0;
        EXPECT_EQ(api.sim_lost_values(handle, &value), 0);
        return value;
    }

    DrDaqDriverApi api = drdaq_sim::driver_api();
    // 0 stands for no open unit; open checks that a real handle is positive.
    int16_t handle = 0;
    std::vector<int32_t> channels;
    double sample_interval = 0.0;
};

// Noise, bursts and periods that do not line up with the fetch sizes make a sample repeated or
// dropped at a block border visible. Tests put their options in front of this text.
const char* const mixed_signals =
    "ch1=sine(9000,37,10)+noise(300,5);ch3=steps(7,13,50)+burst(101,3);"
    "ch5=triangle(20000,3.5)+noise(40);ch9=square(500,11,-3,0.3)";

TEST_F(SimUnit, SamplesAreTheSameWhateverTheBlockSizes) {
    const std::string spec = std::string("fast;samples=3000;") + mixed_signals;
    // The sizes cover a single fetch of everything, one that does not divide 3000 (428 fetches of
    // 7 leave 4 rows), changing sizes, and a room larger than the sample limit.
    const std::vector<std::vector<uint32_t>> room_patterns = {{3000}, {7}, {1, 13, 250, 1000}, {4096}};
    std::vector<int16_t> reference;
    for (const auto& rooms : room_patterns) {
        open(spec);
        stream({1, 3, 5, 9}, 100000, 1000);
        std::vector<int16_t> got = fetch_all(3000, rooms);
        // Only the first pattern is checked against the signal formulas. The others are compared
        // with its result, which ties them to the formulas as well.
        if (reference.empty()) {
            reference = got;
            EXPECT_EQ(got, expected(spec, 0, 3000));
        }
        EXPECT_EQ(got, reference) << "rooms starting with " << rooms[0];
        api.close_unit(handle);
        handle = 0;
    }
}

TEST_F(SimUnit, RealTimePacingGivesTheSameSamplesAsFast) {
    // 10 us per sample: 2000 samples exist after 20 ms.
    open(std::string("samples=2000;") + mixed_signals);
    // The channels are deliberately out of ascending order, so the rows must follow the order of
    // the request.
    stream({9, 1, 5}, 10000, 1000);
    std::vector<int16_t> got = fetch_all(2000, {150});
    EXPECT_EQ(got, expected(mixed_signals, 0, 2000));
    EXPECT_EQ(lost(), 0u);
}

TEST_F(SimUnit, RealTimePacingGrowsWithTheTimeSinceRun) {
    open("ch1=steps(1,1)");
    auto started = std::chrono::steady_clock::now(); // not after Run: the bound below must hold
    stream({1}, 100000, 100);                        // 1 ms per sample
    std::this_thread::sleep_for(50ms);
    std::vector<int16_t> got;
    ASSERT_EQ(fetch(100000, got), 0);
    // Taken after the fetch, so it can only overstate the time the unit had. One is added below
    // because sample 0 already exists at time zero.
    double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // A sleep of 50 ms at 1 ms per sample gives about 50 samples; the bound allows for one less.
    EXPECT_GE(got.size(), 49u);
    EXPECT_LE(static_cast<double>(got.size()), elapsed_ms + 1.0);
    // steps(1,1) makes each value equal to its sample index, so a gap or a repeat shows at once.
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], static_cast<int16_t>(k));
}

TEST_F(SimUnit, ValuesBeyondTheBufferAreLostAndCounted) {
    open("ch2=steps(1,1)");
    stream({2}, 100000, 100, 10); // the unit keeps 10 values
    // About 60 samples arise while only 10 fit, so some 50 are lost. The check for 40 leaves a
    // margin.
    std::this_thread::sleep_for(60ms);
    std::vector<int16_t> got;
    ASSERT_EQ(fetch(1000, got), 0);
    ASSERT_EQ(got.size(), 10u);
    // The count is also the index of the first kept sample: with 50 lost, the ten values run from
    // 50 to 59.
    uint64_t dropped = lost();
    EXPECT_GE(dropped, 40u);
    // The newest ten values were kept, in order, after the lost ones.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], static_cast<int16_t>(dropped + i));
    // A new run starts counting again.
    ASSERT_EQ(api.run(handle, 10, 2), 0);
    EXPECT_EQ(lost(), 0u);
}

TEST_F(SimUnit, FastPacingFillsTheRoomAndNeverLoses) {
    open("fast;ch1=steps(1,1)");
    // The buffer is again only 10 values, yet the fetch below gets 5000 rows: with fast pacing the
    // room limits a fetch, not the buffer.
    stream({1}, 100000, 100, 10);
    std::vector<int16_t> got;
    ASSERT_EQ(fetch(5000, got), 0);
    EXPECT_EQ(got.size(), 5000u);
    EXPECT_EQ(got.back(), 4999);
    EXPECT_EQ(lost(), 0u);
}

TEST_F(SimUnit, SampleLimitEndsOnAKnownRow) {
    for (const char* pacing : {"fast", "real"}) {
        open(std::string(pacing) + ";samples=250;ch4=steps(1,1)");
        stream({4, 6}, 1000, 100); // 10 us per sample
        std::vector<int16_t> got = fetch_all(250, {64});
        // At 10 us per sample the 250 rows are complete after 2.5 ms, so in real time this wait
        // would bring more rows if the limit did not hold.
        std::this_thread::sleep_for(5ms);
        // Fetching past the limit is no error: the call succeeds and adds no rows.
        ASSERT_EQ(fetch(64, got), 0);
        ASSERT_EQ(fetch(64, got), 0);
        ASSERT_EQ(got.size(), 500u) << pacing;
        // Row 249 of two channels starts at value 498, and channel 4 comes first in the row.
        EXPECT_EQ(got[498], 249) << pacing;
        api.close_unit(handle);
        handle = 0;
    }
}

TEST_F(SimUnit, FetchFaultsFailTheChosenCallsWithoutLosingSamples) {
    open("fast;ch1=steps(1,1);fetch_fail_at=2,5;fetch_fail_every=4;fetch_fail_status=321");
    stream({1});
    // Calls count from 1. fetch_fail_at gives calls 2 and 5, fetch_fail_every gives 4 and 8, and
    // the two sets are joined.
    const bool fails[] = {false, true, false, true, true, false, false, true};
    std::vector<int16_t> got;
    for (std::size_t call = 0; call < std::size(fails); ++call) {
        std::size_t before = got.size();
        EXPECT_EQ(fetch(3, got), fails[call] ? 321 : 0) << "call " << call + 1;
        // A failing call must deliver nothing. The four good calls then give 12 rows with the
        // values 0 to 11, as checked below.
        EXPECT_EQ(got.size() - before, fails[call] ? 0u : 3u);
    }
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], static_cast<int16_t>(k)); // no gap after a failed fetch
}

TEST_F(SimUnit, OverflowMaskComesOnChosenFetchesAndFromOverflowingSamples) {
    open("fast;overflow_at=2;ch1=const(5);ch2=const(5)+burst(10,1);ch3=const(5)");
    stream({1, 2, 3});
    std::vector<int16_t> got;
    uint16_t mask = 0;
    // Samples 0 to 8 end just before the first burst sample, so no bit is set.
    ASSERT_EQ(fetch(9, got, &mask), 0);
    EXPECT_EQ(mask, 0);
    ASSERT_EQ(fetch(9, got, &mask), 0); // call 2: every stream channel's bit; sample 9 of ch2 is 32767
    EXPECT_EQ(mask, 0x7);
    ASSERT_EQ(fetch(9, got, &mask), 0); // sample 19 of ch2 is -32767: bit of stream position 1
    EXPECT_EQ(mask, 0x2);
    // Rows are three values wide and ch2 is the second, so sample 9 is at 9*3+1.
    EXPECT_EQ(got[9 * 3 + 1], 32767);
    EXPECT_EQ(got[19 * 3 + 1], -32767);

    api.close_unit(handle);
    open("fast;overflow_at=1;overflow_mask=0x4");
    stream({1, 2, 3});
    ASSERT_EQ(fetch(5, got, &mask), 0);
    // An explicit overflow_mask replaces the default, which set a bit for each stream channel.
    EXPECT_EQ(mask, 0x4);
}

TEST_F(SimUnit, UnpluggedUnitFailsEveryCallAfterTheLastSample) {
    open("fast;unplug_after=25;unplug_status=44;ch1=steps(1,1)");
    stream({1});
    std::vector<int16_t> got;
    EXPECT_EQ(fetch(10, got), 0);
    EXPECT_EQ(fetch(10, got), 0);
    // Only 5 of the 25 samples are left. The call hands them over with status 0, and the fault
    // first appears on the next call.
    EXPECT_EQ(fetch(10, got), 0);
    ASSERT_EQ(got.size(), 25u);
    EXPECT_EQ(got.back(), 24);
    EXPECT_EQ(fetch(10, got), 44);
    int16_t value = 0, ready = 0;
    uint16_t overflow = 0;
    uint32_t block = 100000;
    EXPECT_EQ(api.get_single(handle, 1, &value, &overflow), 44);
    EXPECT_EQ(api.set_interval(handle, &block, 100, channels.data(), 1), 44);
    EXPECT_EQ(api.run(handle, 100, 2), 44);
    EXPECT_EQ(api.ready(handle, &ready), 44);
    EXPECT_EQ(api.stop(handle), 44);
    EXPECT_EQ(api.close_unit(handle), 44);
    // The close reported the unplug status, but the handle is done with and TearDown must not
    // close it again.
    handle = 0;
}

// Unplugged, the unit is gone: no open succeeds until replug_after has
// passed (never without it); the unit opened then streams and does not
// unplug again.
TEST_F(SimUnit, AnUnpluggedUnitOpensAgainOnlyOnceReplugged) {
    for (const bool replug : {false, true}) {
        SCOPED_TRACE(replug ? "replugged after 300 ms" : "never replugged");
        open(std::string("fast;unplug_after=10;ch1=steps(1,1)") + (replug ? ";replug_after=300" : ""));
        stream({1});
        std::vector<int16_t> got;
        EXPECT_EQ(fetch(20, got), 0);
        EXPECT_EQ(got.size(), 10u);
        // With no unplug_status in the spec the status is 3, and opening reports the same while
        // the unit is away.
        EXPECT_EQ(fetch(20, got), 3);
        EXPECT_EQ(api.close_unit(handle), 3);
        handle = 0;
        int16_t again = 0;
        EXPECT_EQ(api.open_unit(&again), 3);
        EXPECT_EQ(again, 0);
        // Longer than the 300 ms of replug_after even when counted from the last call above.
        // Without that option, waiting must change nothing.
        std::this_thread::sleep_for(400ms);
        if (!replug) {
            EXPECT_EQ(api.open_unit(&again), 3);
            continue;
        }
        ASSERT_EQ(api.open_unit(&handle), 0);
        stream({1});
        got.clear();
        EXPECT_EQ(fetch(20, got), 0);
        EXPECT_EQ(fetch(20, got), 0);
        EXPECT_EQ(got.size(), 40u); // the new unit goes on past unplug_after
        EXPECT_EQ(got.front(), 0);  // from the first sample after its Run
    }
}

TEST_F(SimUnit, CallFaultsAndParameterChecks) {
    int32_t one_channel[] = {1};
    int16_t ready = 0;
    uint32_t block = 100000;

    open("interval_fail=61;grant_us=5");
    EXPECT_EQ(api.set_interval(handle, &block, 100, one_channel, 1), 61);
    // The failed call leaves the caller's value alone, although grant_us would have changed it.
    EXPECT_EQ(block, 100000u);
    api.close_unit(handle);

    open("grant_us=120000;run_fail=62;stop_fail=63;close_fail=64");
    // A run needs an interval first. This check comes before the fault set by run_fail, which
    // shows only once the interval is in place.
    EXPECT_EQ(api.run(handle, 100, 2), sim_status_no_interval);
    ASSERT_EQ(api.set_interval(handle, &block, 100, one_channel, 1), 0);
    EXPECT_EQ(block, 120000u);
    EXPECT_EQ(api.run(handle, 100, 2), 62);
    EXPECT_EQ(api.stop(handle), 63);
    EXPECT_EQ(api.close_unit(handle), 64);
    EXPECT_EQ(api.stop(handle), sim_status_invalid_handle); // closed even though closing reported a fault

    open("never_ready");
    ASSERT_EQ(api.set_interval(handle, &block, 100, one_channel, 1), 0);
    EXPECT_EQ(api.ready(handle, &ready), sim_status_not_running);
    ASSERT_EQ(api.run(handle, 100, 2), 0);
    // never_ready is not an error: the call succeeds and keeps answering 0.
    EXPECT_EQ(api.ready(handle, &ready), 0);
    EXPECT_EQ(ready, 0);
    api.close_unit(handle);

    open("");
    int32_t bad_channel[] = {1, 11};
    EXPECT_EQ(api.set_interval(handle, &block, 100, bad_channel, 2), sim_status_invalid_parameter);
    EXPECT_EQ(api.set_interval(handle, &block, 0, one_channel, 1), sim_status_invalid_parameter);
    ASSERT_EQ(api.set_interval(handle, &block, 100, one_channel, 1), 0);
    // The last argument is the only difference from the runs above that pass 2, so the mode 1 is
    // what gets refused.
    EXPECT_EQ(api.run(handle, 100, 1), sim_status_invalid_parameter);
    EXPECT_EQ(api.run(handle, 0, 2), sim_status_invalid_parameter);
    int16_t buffer[10];
    uint32_t n = 10;
    uint16_t mask = 0;
    uint32_t trigger = 0;
    EXPECT_EQ(api.get_values(handle, buffer, &n, &mask, &trigger), sim_status_not_running);
    // The count is set to 0 on failure too, so a caller that goes by n does not read old buffer
    // contents.
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(api.run(handle, 100, 2), 0);
    EXPECT_EQ(api.ready(handle, &ready), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(api.get_values(0, buffer, &n, &mask, &trigger), sim_status_invalid_handle);
    EXPECT_EQ(api.stop(0), sim_status_invalid_handle);

    std::string error;
    ASSERT_TRUE(drdaq_sim::configure("open_fail=71", error));
    // Starts at 5 to show that a failed open itself writes 0. It is separate from handle, which
    // still belongs to the open unit.
    int16_t failed = 5;
    EXPECT_EQ(api.open_unit(&failed), 71);
    EXPECT_EQ(failed, 0);
    // The configured spec outlives this test, so the open fault is cleared for units opened later.
    ASSERT_TRUE(drdaq_sim::configure("", error));
}

TEST_F(SimUnit, SingleReadGivesTheSignalAtThePresentTime) {
    // The argument of single_overflow is a channel number, not a count, so only channel 2 is
    // forced.
    open("ch1=steps(1,1);ch2=const(7);ch3=const(40000);single_overflow=2");
    int16_t value = -1;
    uint16_t overflow = 9;
    // Taken before stream, so the measured time cannot be shorter than the time since Run, and the
    // upper bound holds.
    auto started = std::chrono::steady_clock::now();
    stream({1}, 100000, 100); // 1 ms per sample
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(api.get_single(handle, 1, &value, &overflow), 0);
    double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(value, 29);
    EXPECT_LE(value, elapsed_ms + 1.0);
    EXPECT_EQ(overflow, 0);

    ASSERT_EQ(api.get_single(handle, 2, &value, &overflow), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(overflow, 1); // forced for channel 2
    ASSERT_EQ(api.get_single(handle, 3, &value, &overflow), 0);
    EXPECT_EQ(value, 32767);
    EXPECT_EQ(overflow, 1); // the value is over range
    EXPECT_EQ(api.get_single(handle, 0, &value, &overflow), sim_status_invalid_parameter);
    EXPECT_EQ(api.get_single(handle, 11, &value, &overflow), sim_status_invalid_parameter);
}

TEST_F(SimUnit, EachUnitKeepsTheSpecificationItWasOpenedWith) {
    open("fast;ch1=const(1)");
    // handle stays with the first unit for TearDown. The second has its own variable and is closed
    // by the test.
    int16_t first = handle;
    stream({1});
    std::string error;
    ASSERT_TRUE(drdaq_sim::configure("fast;ch1=const(2)", error));
    int16_t second = 0;
    ASSERT_EQ(api.open_unit(&second), 0);
    EXPECT_NE(second, first);
    int16_t value = 0;
    uint16_t overflow = 0;
    ASSERT_EQ(api.get_single(first, 1, &value, &overflow), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(api.get_single(second, 1, &value, &overflow), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(api.close_unit(second), 0);
    // Parsing fails, so the stored spec must remain the one with const(2).
    EXPECT_FALSE(drdaq_sim::configure("ch1=nonsense(1)", error));
    ASSERT_EQ(api.open_unit(&second), 0); // a rejected spec leaves the previous one
    ASSERT_EQ(api.get_single(second, 1, &value, &overflow), 0);
    EXPECT_EQ(value, 2);
    api.close_unit(second);
}

TEST_F(SimUnit, SingleReadsWhileAnotherThreadFetches) {
    open("fast;samples=200000;ch1=steps(1,1);ch2=const(3)");
    stream({1, 2});
    std::atomic<bool> done{false};
    // Reads a constant channel, whose value is known whatever the moment, while the main thread
    // fetches from the same handle.
    std::thread reader([&] {
        int16_t value = 0;
        uint16_t overflow = 0;
        uint64_t lost_count = 0;
        while (!done.load()) {
            EXPECT_EQ(api.get_single(handle, 2, &value, &overflow), 0);
            EXPECT_EQ(value, 3);
            EXPECT_EQ(api.sim_lost_values(handle, &lost_count), 0);
        }
    });
    // fetch_all also stops when the reader records a failure, so the reader is told to finish in
    // either case.
    std::vector<int16_t> got = fetch_all(200000, {997});
    done.store(true);
    // Joined before the next ASSERT: leaving the test with the thread still joinable would end the
    // program.
    reader.join();
    ASSERT_EQ(got.size(), 400000u);
    // The stride of 1001 differs from the fetch size of 997, so the checks fall on changing places
    // within the blocks. From row 32767 on the steps stay at the top value, hence the min.
    for (std::size_t row = 0; row < 200000; row += 1001)
        ASSERT_EQ(got[row * 2], static_cast<int16_t>(std::min<std::size_t>(row, 32767)));
}

} // namespace
