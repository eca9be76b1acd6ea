// The path of a real unit: measure loads the stand-in driver (the simulated
// unit behind the eight driver names only, see tests/acquisition) as it
// loads the vendor's library, so nothing the simulator tells besides the
// eight calls helps. What a user with a real unit would meet.
#include "tests/faults/scenario_fixture.h"

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

namespace {

class RealUnit : public FaultScenario {
protected:
    // The counter stream of the fixture, on the stand-in with `sim_extra`.
    std::vector<std::string> standin_stream(const std::string& raw, double duration_s, int interval_us) const {
        std::vector<std::string> arguments = counter_stream("", raw, duration_s, interval_us);
        arguments[2] = STANDIN_DRIVER_LIBRARY;                         // after --driver
        arguments.erase(arguments.begin() + 3, arguments.begin() + 5); // --sim and its text
        return arguments;
    }
    std::map<std::string, std::string> standin(const std::string& sim_extra) const {
        return {{"STANDIN_DRDAQ_SIM", sim_extra + "; " + counter_signals}, {"STANDIN_DRDAQ_TRACE", path("trace")}};
    }
    static int64_t said_lost(const std::string& out) {
        std::smatch lost;
        if (std::regex_search(out, lost, std::regex("About (\\d+) values per channel were lost"))) {
            return std::stoll(lost[1]);
        }
        return out.find("No values were lost") != std::string::npos ? 0 : -1;
    }
};

// The process stands still for 3.5 s while the unit keeps 2 s: the unit
// drops what did not fit, and the block times tell how much, the block
// that spans the gap included; a clean stream counts none.
TEST_F(RealUnit, LostValuesAreCountedFromTheBlockTimes) {
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "stalled" : "clean");
        const std::string raw = path(stall ? "stalled.txt" : "clean.txt");
        RunOptions options{standin(""), std::nullopt, std::nullopt};
        RunningProgram measure(MEASURE_BINARY, standin_stream(raw, stall ? 6.0 : 1.5, 100), folder.string(), options);
        if (stall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            kill(measure.pid(), SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));
            kill(measure.pid(), SIGCONT);
        }
        const ProgramRun result = measure.finish();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_FALSE(result.printed("simulated")) << "the stand-in passes for the vendor's library";
        RowSequenceOptions expected = counter_options("", 100);
        expected.allow_gaps = true;
        const RowSequenceResult rows = check_on_disk(raw, expected);
        ASSERT_TRUE(rows.ok) << rows.error;
        const int64_t lost = said_lost(result.out);
        if (!stall) {
            EXPECT_EQ(rows.skipped, 0u);
            EXPECT_EQ(lost, 0) << result.out;
            EXPECT_FALSE(result.printed("lacks about")) << result.out;
            continue;
        }
        ASSERT_GT(rows.skipped, 10000u) << "the stall outlasted the unit's buffer";
        EXPECT_NEAR(static_cast<double>(lost), static_cast<double>(rows.skipped), 0.15 * rows.skipped) << result.out;
        // The gap is named once, by the block whose times span it.
        EXPECT_EQ(result.times_printed("lacks about"), 1u) << result.out;
    }
}

// Blocks that hold at least half of their 100 ms: few block lines at fast
// intervals, several rows a block at 100 readings a second, and a pool that
// covers an analysis pausing a second at 10 us without losing a value.
TEST_F(RealUnit, BlocksFillBeforeTheyAreHandedOver) {
    struct Case {
        int interval_us;
        double duration_s;
        std::vector<std::string> extra;
        double most_blocks_a_second;
        double least_rows_a_block;
    };
    const std::vector<Case> cases = {
        {10, 2.5, {"--request-interval", "1000"}, 25.0, 0.0},
        {10000, 1.5, {}, 25.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval_us);
        const std::string raw = path("raw" + std::to_string(c.interval_us) + ".txt");
        std::vector<std::string> arguments = standin_stream(raw, c.duration_s, c.interval_us);
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ProgramRun result = run_measure(arguments, standin(""));
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(result.printed("No values were lost")) << result.out;
        EXPECT_FALSE(result.printed("no raw data block got")) << result.out;
        RowSequenceOptions expected = counter_options("", c.interval_us);
        expected.allow_gaps = true;
        const RowSequenceResult rows = check_on_disk(raw, expected);
        ASSERT_TRUE(rows.ok) << rows.error;
        EXPECT_EQ(rows.skipped, 0u);
        ASSERT_GT(rows.blocks, 0u);
        EXPECT_LE(rows.blocks / c.duration_s, c.most_blocks_a_second);
        // The first block may be short: it is fetched as soon as the unit is ready.
        EXPECT_GE(static_cast<double>(rows.rows) / static_cast<double>(rows.blocks - 1 > 0 ? rows.blocks - 1 : 1),
                  c.least_rows_a_block);
    }
}

// A unit that answers every fetch with no values is gone as surely as one
// whose fetches fail: after the fetch time-out the program stops the run.
// (The stand-in cannot say that its samples ran out, as the simulated unit
// does, so the run does not end on that.) Time spent without a free block
// is the analysis's, not the unit's: a failed fetch right after it (every
// other fetch fails, over three waits of a second) does not stop the run.
TEST_F(RealUnit, AUnitThatDeliversNothingIsGoneButAWaitForABlockIsNot) {
    const std::string raw = path("raw.txt");
    std::vector<std::string> arguments = standin_stream(raw, 20, 1000);
    arguments.insert(arguments.end(), {"--fetch-timeout", "0.5"});
    ProgramRun result = run_measure(arguments, standin("fast; samples=3000"));
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    EXPECT_TRUE(result.printed("MEASUREMENT STOPPED BY PROGRAM")) << result.out;
    EXPECT_TRUE(result.printed("delivers no values")) << result.out;
    EXPECT_LT(result.seconds, 5.0);

    std::vector<std::string> waiting = counter_stream("fast; samples=30000; fetch_fail_every=2", raw, 20, 1000);
    waiting.insert(waiting.end(), {"--fetch-timeout", "0.5", "--request-interval", "1000"});
    result = run_measure(waiting);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.printed("no raw data block got")) << result.out;
    EXPECT_FALSE(result.printed("MEASUREMENT STOPPED BY PROGRAM")) << result.out;
}

} // namespace
