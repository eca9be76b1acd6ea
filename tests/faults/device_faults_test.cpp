// Faults of the unit and a slow analysis: unplugged mid-stream, fetches that
// fail, a unit that is never ready, overflow reports, and a pool of blocks
// exhausted because the analysis pauses. The log says what happened; no row
// is lost, reordered or repeated (except what the unit itself reports lost).
#include "tests/faults/scenario_fixture.h"

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

namespace {

using DeviceFaults = FaultScenario;

struct Case {
    const char* name;
    std::string sim;
    int interval_us;
    std::vector<std::string> extra; // further options
    uint64_t rows;                  // rows on disk
    std::string message;            // printed at least once
    std::size_t times;              // how often exactly (0: at least once)
    std::string overflow_count;     // blocks with overflows in the final statistics
    double duration_s = 1.5;        // the longest the stream may run
};

TEST_F(DeviceFaults, TheLogSaysWhatHappenedAndNoRowMoves) {
    const std::vector<Case> cases = {
        {"unplugged after 5500 samples",
         "fast; samples=20000; unplug_after=5500",
         100,
         {},
         5500,
         "get_streaming_values() failed with error 10066272: Error 3 with UsbDrDaqGetValues in get_streaming_values()",
         0,
         "0"},
        {"fetches failing",
         "fast; samples=20000; fetch_fail_at=3,4; fetch_fail_every=7; fetch_fail_status=7",
         100,
         {},
         20000,
         "get_streaming_values() failed with error 10066272: Error 7 with UsbDrDaqGetValues",
         0,
         "0"},
        {"overflow reports",
         "fast; samples=20000; overflow_at=3,5; overflow_mask=0x2",
         100,
         {},
         20000,
         "OVERFLOW in channels 2 (ext 2)",
         2,
         "2"},
        {"overflow mask of both channels",
         "fast; samples=20000; overflow_at=1; overflow_mask=0x3",
         100,
         {},
         20000,
         "OVERFLOW in channels 3 (ext 1, ext 2)",
         1,
         "1"},
        // 300 blocks of 100 rows at once and a pool of 100, the analysis
        // pausing a second after each cycle (the longest request interval):
        // the unit fills the pool during each pause, so it runs dry however
        // loaded the machine is. (A pause of 200 ms was not always enough:
        // each failed fetch waits a millisecond, and under load much more,
        // before the next, so the pool could take longer than the pause.)
        {"pool exhausted, fetches failing and overflows",
         "fast; samples=30000; fetch_fail_every=3; overflow_at=10,200",
         1000,
         {"--request-interval", "1000"},
         30000,
         "no raw data block got",
         0,
         "2",
         20.0},
    };
    int faults = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string raw = path("raw" + std::to_string(i) + ".txt");
        const std::string debug = path("debug" + std::to_string(i) + ".log");
        std::vector<std::string> arguments = counter_stream(c.sim, raw, c.duration_s, c.interval_us);
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        for (const std::string& option :
             {std::string("--debug-file"), debug, std::string("--debug-level-file"), std::string("1")}) {
            arguments.push_back(option);
        }
        ProgramRun result = run_measure(arguments);
        ++faults;
        EXPECT_EQ(result.status, 0) << result.out.substr(0, 2000);
        if (c.times == 0) {
            EXPECT_TRUE(result.printed(c.message)) << result.out.substr(0, 2000);
        } else {
            EXPECT_EQ(result.times_printed(c.message), c.times) << result.out.substr(0, 2000);
        }
        EXPECT_FALSE(result.printed("running block index changed")) << result.out.substr(0, 2000);
        RowSequenceResult rows = check_on_disk(raw, counter_options(c.sim, c.interval_us));
        EXPECT_TRUE(rows.ok) << rows.error;
        EXPECT_EQ(rows.rows, c.rows);
        EXPECT_FALSE(rows.partial_last_line);
        // The measurement thread's final line counts the blocks with overflows.
        const std::regex final_line("got (\\d+) blocks, (\\d+) pts/ch, (\\d+) blocks with overflows");
        std::smatch got;
        const std::string log = read_file(debug);
        ASSERT_TRUE(std::regex_search(log, got, final_line)) << log.substr(0, 2000);
        EXPECT_EQ(std::stoull(got[1]), rows.blocks);
        EXPECT_EQ(std::stoull(got[2]), rows.rows);
        EXPECT_EQ(got[3], c.overflow_count);
    }
    RecordProperty("faults_injected", faults);
}

// The unit never reports ready: Start Stream gives up after its 10 s wait,
// says why, and the run ends as a failed start without any raw data.
TEST_F(DeviceFaults, NeverReadyIsAFailedStart) {
    const std::string raw = path("raw.txt");
    ProgramRun result = run_measure(counter_stream("never_ready", raw, 1));
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_TRUE(result.printed("Start streaming failed with error ")) << result.out;
    EXPECT_TRUE(result.printed("Waited too long")) << result.out;
    EXPECT_FALSE(std::filesystem::exists(raw) && std::filesystem::file_size(raw) > 0);
}

// SIGTERM or SIGINT while Start Stream waits for a unit that is never ready:
// the stop ends the wait at once (not after its 10 s), and the run ends as
// stopped by the signal, without a stream.
TEST_F(DeviceFaults, AStopSignalEndsTheWaitForTheUnit) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        KillPlan stop;
        stop.after_s = 0.5;
        stop.signal_number = signal_number;
        ProgramRun result = run_measure(counter_stream("never_ready", path("raw.txt"), 30), {}, stop);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_LT(result.seconds, 3.0) << result.out;
        EXPECT_TRUE(result.printed("Stopped while waiting for the unit with UsbDrDaqReady")) << result.out;
        EXPECT_FALSE(result.printed("Waited too long")) << result.out;
    }
}

// Real time, the process standing still for 3.5 s: the unit's 2 s buffer
// overruns and the unit loses values. The log says so; the rows skip
// exactly the lost values and are otherwise in order, never repeated.
TEST_F(DeviceFaults, AStalledProcessLosesOnlyWhatTheUnitReportsLost) {
    const std::string raw = path("raw.txt");
    RunningProgram measure(MEASURE_BINARY, counter_stream("", raw, 5, 1000), folder.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(measure.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    kill(measure.pid(), SIGCONT);
    const ProgramRun result = measure.finish();
    EXPECT_EQ(result.status, 0) << result.out;
    std::smatch lost;
    ASSERT_TRUE(std::regex_search(result.out, lost, std::regex("The simulated unit lost (\\d+) values per channel")))
        << result.out;
    RowSequenceOptions options = counter_options("", 1000);
    options.allow_gaps = true;
    RowSequenceResult rows = check_on_disk(raw, options);
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.skipped, std::stoull(lost[1])) << "rows skip exactly what the unit lost";
    EXPECT_GT(rows.skipped, 0u);
    EXPECT_GT(rows.rows, 1000u);
}

// A unit that is gone makes every fetch fail. The failures are logged, but
// not once per pass: an unattended run must not fill its disk with the same
// line a thousand times a second.
TEST_F(DeviceFaults, AnUnpluggedUnitDoesNotFloodTheLog) {
    ProgramRun result = run_measure(counter_stream("fast; samples=20000; unplug_after=5500", path("raw.txt"), 2));
    EXPECT_EQ(result.status, 0);
    const std::size_t failures = result.times_printed("get_streaming_values() failed with error");
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 5u) << "the same failure logged " << failures << " times in 2 s";
}

// A unit that stops delivering ends the run by the program once fetches have
// failed for --fetch-timeout: status 3 (so a service manager can restart it),
// the device's text, and every row fetched before on disk.
TEST_F(DeviceFaults, AnUnpluggedUnitEndsTheRunWithStatusThreeAfterTheSetTime) {
    const std::string raw = path("raw.txt");
    std::vector<std::string> arguments = counter_stream("samples=100000; unplug_after=3000", raw, 30);
    arguments.insert(arguments.end(), {"--fetch-timeout", "1"});
    ProgramRun result = run_measure(arguments);
    EXPECT_EQ(result.status, 3) << result.out;
    EXPECT_GT(result.seconds, 1.2);
    EXPECT_LT(result.seconds, 8.0) << "not within the set time";
    EXPECT_EQ(result.times_printed("MEASUREMENT STOPPED BY PROGRAM, as the unit has delivered nothing for "), 1u)
        << result.out;
    EXPECT_TRUE(result.printed("s: Error 3 with UsbDrDaqGetValues in get_streaming_values()")) << result.out;
    RowSequenceResult rows = check_on_disk(raw, counter_options("samples=100000; unplug_after=3000"));
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.rows, 3000u);
}

// With --reconnect the unit is closed and opened again until it is back; the
// stream goes on into the same raw data file, the gap is logged with its
// length and the values lost, and the block lines show it: the first block
// after the gap starts seconds after the last one before it ended, and the
// running index goes on by one.
TEST_F(DeviceFaults, AReplugWithReconnectResumesIntoTheSameFiles) {
    const std::string raw = path("raw.txt");
    std::vector<std::string> arguments =
        counter_stream("samples=1000000; unplug_after=3000; replug_after=1000", raw, 4.5);
    arguments.insert(arguments.end(), {"--fetch-timeout", "0.5", "--reconnect"});
    ProgramRun result = run_measure(arguments);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(result.printed("closing it and opening it again every 2 s")) << result.out;
    const std::regex gap_line(
        "The unit streams again after a gap of ([0-9.]+) s: about (\\d+) values per channel were "
        "not measured; the stream goes on into the same files");
    std::smatch gap;
    ASSERT_TRUE(std::regex_search(result.out, gap, gap_line)) << result.out;
    const double gap_s = std::stod(gap[1]);
    EXPECT_GT(gap_s, 1.0);
    EXPECT_NEAR(std::stod(gap[2]), gap_s * 10000.0, 20.0); // one value per 100 us per channel

    const std::string text = read_file(raw);
    const std::regex block_line("\t([0-9.]+) \t([0-9.]+) \t(\\d+) \t\\d+ \t(\\d+) \t last line of block\r\n");
    double previous_end = 0.0;
    int previous_index = 0;
    int gaps = 0;
    uint64_t rows_after_gap = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block_line); it != std::sregex_iterator(); ++it) {
        const double start = std::stod((*it)[1]);
        const int index = std::stoi((*it)[3]);
        EXPECT_EQ(index, previous_index + 1);
        if (start > previous_end + 0.5) {
            ++gaps;
            EXPECT_NEAR(start - previous_end, gap_s, 0.3);
        }
        if (gaps > 0) rows_after_gap += std::stoull((*it)[4]);
        previous_end = std::stod((*it)[2]);
        previous_index = index;
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_GT(rows_after_gap, 5000u) << "the stream went on after the gap";
    EXPECT_TRUE(result.printed("Channel 1: worked up ")) << result.out;
}

// A --reconnect run whose time is up while the unit is still away says the
// last gap: its length and the values per channel not measured.
TEST_F(DeviceFaults, ARunThatEndsWhileTheUnitIsAwaySaysTheLastGap) {
    std::vector<std::string> arguments = counter_stream("samples=1000000; unplug_after=3000", path("raw.txt"), 2.0);
    arguments.insert(arguments.end(), {"--fetch-timeout", "0.5", "--reconnect"});
    ProgramRun result = run_measure(arguments);
    EXPECT_EQ(result.status, 0) << result.out;
    std::smatch gap;
    ASSERT_TRUE(std::regex_search(result.out, gap,
                                  std::regex("The stream ended while the unit was away: a gap of ([0-9.]+) s at its "
                                             "end, about (\\d+) values per channel were not measured")))
        << result.out;
    EXPECT_GT(std::stod(gap[1]), 1.0);
    EXPECT_LT(std::stod(gap[1]), 2.5);
    EXPECT_FALSE(result.printed("The unit streams again"));
}

} // namespace
