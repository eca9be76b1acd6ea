// End-to-end runs of `measure --headless` at slow intervals (one reading per
// block) and with raw data mode 1 ("only suspicious data"), checked with the
// real kolvex on the file measure wrote.
#include "tests/e2e/measure_run.h"
#include "tests/support/row_sequence.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

// The values of the first channel of every row.
std::vector<int> first_channel(const RawText& file) {
    std::vector<int> values;
    for (const auto& row : file.rows)
        values.push_back(row[0]);
    return values;
}

using SlowStream = MeasureE2E;

// Every reading goes to out.txt with the computed measuring time and the point number.
const std::string every_reading_config =
    "ENTRY_COMMON=\"slow\"\n"
    "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" NAME=\"ext 1\" UNIT=\"counts\" MAV=\"3\"\n"
    "ENTRY_PRINT=\"measured time\" FILENAME=\"out.txt\" CONDITION=\"1\" PRINT_TIME=\"8\" VALUES_TO_FILE=\"av1:0\"\n"
    "ENTRY_PRINT=\"point number\" FILENAME=\"points.txt\" CONDITION=\"1\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"ma1:1\"\n";

// The first field of every line of an output file after its two headlines.
std::vector<double> first_fields(const std::vector<std::string>& lines) {
    std::vector<double> values;
    for (std::size_t i = 2; i < lines.size(); ++i)
        values.push_back(std::strtod(lines[i].c_str(), nullptr));
    return values;
}

// The README's once-a-minute line as it stands, on demo.cfg: its output file
// gets a line within the first minutes of readings (five in fast pacing),
// not only after 1000 readings.
TEST_F(SlowStream, TheReadmesOnceAMinuteExampleWritesWithinItsFirstMinutes) {
    std::ifstream readme(std::string(MEASURE_SOURCE_DIR) + "/README.md");
    std::string command;
    for (std::string line; std::getline(readme, line);) {
        if (line.find("once a minute") != std::string::npos) command = line.substr(0, line.find('#'));
    }
    ASSERT_FALSE(command.empty()) << "no once-a-minute line in the README";
    std::istringstream words(command);
    std::vector<std::string> arguments;
    for (std::string word; words >> word;)
        arguments.push_back(word);
    ASSERT_EQ(arguments.at(0), "measure");
    ASSERT_EQ(arguments.at(1), "demo.cfg");
    arguments.erase(arguments.begin());
    std::filesystem::copy_file(std::string(MEASURE_SOURCE_DIR) + "/examples/demo.cfg", path("demo.cfg"));
    arguments.insert(arguments.end(), {"--driver", "sim", "--sim", "fast; samples=5"});
    const MeasureRun done = run(arguments);
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    const std::vector<std::string> lines = crlf_lines(read_file(path("demo_out.txt")));
    ASSERT_GE(lines.size(), 2u + 3u) << read_file(path("demo_out.txt"));
    EXPECT_EQ(first_fields(lines).front(), 1.0); // the point number of the second reading
}

// Ten readings in fast pacing at 1 s, 1 min and 1 h: one row per block, every
// sample as the unit gave it, and time columns that step by the interval.
TEST_F(SlowStream, TenReadingsAtSlowIntervalsInFastPacing) {
    const struct {
        const char* interval_us;
        double seconds;
    } cases[] = {{"1000000", 1.0}, {"60000000", 60.0}, {"3600000000", 3600.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval_us);
        std::filesystem::remove(path("raw.txt"));
        std::filesystem::remove(path("out.txt"));
        std::filesystem::remove(path("points.txt"));
        const std::string config = write_config(every_reading_config);
        MeasureRun result = run({config, "--headless", "--driver", "sim", "--sim", "fast; samples=10; ch1=steps(3,1)",
                                 "--channels", "1", "--interval", c.interval_us, "--raw-data", "2", "--raw-data-file",
                                 path("raw.txt"), "--duration", "0.5"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(result.printed(std::string("Meas. started, blockduration = ") + c.interval_us +
                                   ", samples in block: 1, size of blocks: 1 bytes"))
            << result.out;
        EXPECT_TRUE(result.printed("Channel 1: worked up 10 pts")) << result.out;

        RawText raw = parse_raw_text(read_file(path("raw.txt")), 1);
        ASSERT_TRUE(raw.ok) << raw.error;
        const std::vector<int16_t> expected = samples("steps(3,1)", 1, 10, c.seconds);
        EXPECT_EQ(first_channel(raw), std::vector<int>(expected.begin(), expected.end()));
        ASSERT_EQ(raw.blocks.size(), 10u); // indices 1..10, checked by the parser
        for (const RawBlockLine& block : raw.blocks)
            EXPECT_EQ(block.count, 1u);

        const std::vector<double> times = first_fields(crlf_lines(read_file(path("out.txt"))));
        ASSERT_EQ(times.size(), 10u);
        for (std::size_t k = 0; k < times.size(); ++k)
            EXPECT_DOUBLE_EQ(times[k], c.seconds * k) << k;
        const std::vector<double> points = first_fields(crlf_lines(read_file(path("points.txt"))));
        ASSERT_EQ(points.size(), 10u);
        for (std::size_t k = 0; k < points.size(); ++k)
            EXPECT_EQ(points[k], k);
    }
}

// Real time at 200 ms for a second: a handful of readings, one per block,
// the samples in order and none lost between the unit's two buffered values.
TEST_F(SlowStream, FiveReadingsASecondInRealTime) {
    MeasureRun result =
        run({"--headless", "--driver", "sim", "--sim", "ch1=steps(1,1)", "--channels", "1", "--interval", "200000",
             "--raw-data", "2", "--raw-data-file", path("raw.txt"), "--duration", "1.1"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.printed("No values were lost")) << result.out;
    EXPECT_FALSE(result.printed("unit lost")) << result.out;
    RawText raw = parse_raw_text(read_file(path("raw.txt")), 1);
    ASSERT_TRUE(raw.ok) << raw.error;
    ASSERT_GE(raw.rows.size(), 2u);
    EXPECT_LE(raw.rows.size(), 6u);
    const std::vector<int16_t> expected = samples("steps(1,1)", 1, raw.rows.size(), 0.2);
    EXPECT_EQ(first_channel(raw), std::vector<int>(expected.begin(), expected.end()));
    for (const RawBlockLine& block : raw.blocks)
        EXPECT_EQ(block.count, 1u);
}

// A replayed signal of 10000 samples at 100 us (blocks of 1000 rows) with
// three events: a spike in block 3, a step in block 6, an overflow in
// block 10. Mode 1 writes exactly blocks 2, 3, 5, 6, 9 and 10, with the
// samples the unit gave; kolvex finds exactly the events' jumps and the overflow.
TEST_F(SlowStream, OnlySuspiciousDataWritesTheBlocksAroundEachEvent) {
    std::vector<int> signal(10000, 1000);
    signal[2500] = 3000; // spike: up and down again
    for (std::size_t k = 5500; k < signal.size(); ++k)
        signal[k] = 1500; // step
    signal[9300] = 32767; // overflow
    std::string replay;
    for (int value : signal)
        replay += std::to_string(value) + "\n";
    std::ofstream(path("signal.txt")) << replay;

    const std::string config = write_config(
        "ENTRY_COMMON=\"suspicious\"\n"
        "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" NAME=\"ext 1\" UNIT=\"counts\" JUMP_THRESHOLD=\"200\"\n");
    MeasureRun result =
        run({config, "--headless", "--driver", "sim", "--sim",
             "fast; samples=10000; ch1=replay(" + path("signal.txt") + ",1)", "--channels", "1", "--interval", "100",
             "--raw-data", "1", "--raw-data-file", path("raw.txt"), "--duration", "0.5"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.printed("Channel 1: worked up 10000 pts, 5 jumps over 200, 1 overflows, 0 underflows"))
        << result.out;

    const std::string text = read_file(path("raw.txt"));
    RawText raw = parse_raw_text(text, 1, true);
    ASSERT_TRUE(raw.ok) << raw.error;
    EXPECT_EQ(text.substr(0, 5), "1000\t"); // no empty line first
    std::vector<int> indices;
    std::vector<int> expected_rows;
    for (const RawBlockLine& block : raw.blocks) {
        indices.push_back(block.index);
        EXPECT_EQ(block.count, 1000u);
        const auto first = signal.begin() + (block.index - 1) * 1000;
        expected_rows.insert(expected_rows.end(), first, first + 1000);
    }
    EXPECT_EQ(indices, (std::vector<int>{2, 3, 5, 6, 9, 10}));
    EXPECT_EQ(first_channel(raw), expected_rows);

    // Line numbers in the file: 1000 rows and an empty line per block.
    ProgramRun kolvex = run_program(KOLVEX_BINARY, {"raw.txt", "j", "200", "x", "1_2000000000"}, folder.string());
    ASSERT_EQ(kolvex.status, 0) << kolvex.out << kolvex.err;
    std::vector<std::string> reports;
    for (std::size_t at = 0; (at = kolvex.out.find("line\t", at)) != std::string::npos; ++at) {
        const std::size_t end = kolvex.out.find("\tcomplete line:", at);
        reports.push_back(kolvex.out.substr(at, end - at));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "line\t1502\tchannel\t0\tjumps by\t2000\t",
                           "line\t1503\tchannel\t0\tjumps by\t-2000\t",
                           "line\t3504\tchannel\t0\tjumps by\t500\t",
                           "line\t5306\tchannel\t0\tjumps by\t31267\tover/underflow",
                           "line\t5307\tchannel\t0\tjumps by\t-31267\t",
                       }))
        << kolvex.out;
    EXPECT_NE(kolvex.out.find("overflows  for each channel:\t1\t\r\nunderflows for each channel:\t0\t"),
              std::string::npos)
        << kolvex.out;
}

// A unit that says ready only once its first reading is taken: a stream of
// one reading every 12 s starts although the flag comes after the 10 s
// that faster streams wait for it.
TEST_F(SlowStream, AUnitReadyOnlyAtItsFirstReadingStarts) {
    MeasureRun result = run({"--headless", "--driver", "sim", "--sim", "fast; samples=2; ready_after=10500",
                             "--channels", "1", "--interval", "12000000", "--duration", "30"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.printed("Meas. started, blockduration = 12000000")) << result.out;
    EXPECT_FALSE(result.printed("Waited too long")) << result.out;
}

// The unit grants another duration than asked: the stream goes at the
// granted one, and the list says both.
TEST_F(SlowStream, AGrantedDurationOtherThanAskedIsSaid) {
    MeasureRun result = run({"--headless", "--driver", "sim", "--sim", "fast; samples=3; grant_us=1000000",
                             "--channels", "1", "--interval", "3600000000", "--duration", "10"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.times_printed("The unit granted 1000000 \xC2\xB5s per reading instead of 3600000000 \xC2\xB5s"),
              1u)
        << result.out;
    EXPECT_TRUE(result.printed("Meas. started, blockduration = 1000000")) << result.out;
    result = run({"--headless", "--driver", "sim", "--sim", "fast; samples=3", "--channels", "1", "--interval",
                  "3600000000", "--duration", "10"});
    EXPECT_FALSE(result.printed("The unit granted")) << result.out;
}

// SIGTERM or SIGINT during a stream of one reading a second, while every
// thread sleeps until its next reading or status line: the run ends at
// once, not at its next status tick a second later.
TEST_F(SlowStream, AStopSignalEndsASlowStreamAtOnce) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        const std::string raw = path("raw.txt");
        std::filesystem::remove(raw);
        RunningProgram measure(MEASURE_BINARY,
                               {"--headless", "--driver", "sim", "--channels", "1", "--interval", "1000000",
                                "--raw-data", "2", "--raw-data-file", raw, "--duration", "60"},
                               folder.string());
        // The raw data file is made as the stream starts, before its first status line.
        for (int i = 0; i < 1000 && !std::filesystem::exists(raw); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(raw));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto signalled = std::chrono::steady_clock::now();
        const MeasureRun result = measure.stop(signal_number);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - signalled;
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(result.printed("Measurement stopped")) << result.out;
        EXPECT_LT(took.count(), 0.5) << result.out;
    }
}

} // namespace
