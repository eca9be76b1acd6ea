// End-to-end runs of `measure --headless` on the simulated unit: the raw data
// file byte for byte, a second stream continuing it, rotation by size, a stop
// with blocks still queued, a pool exhausted by a slow analysis, jumps and
// over-/underflows, the free-disk stop, a write failure, and the exit statuses.
#include "tests/e2e/measure_run.h"
#include "tests/support/row_sequence.h"
#include "tests/support/tiny_disk.h"

#include <chrono>
#include <cstdio>
#include <regex>

namespace {

// The row values of a channel position, as the file holds them.
std::vector<int> column(const std::vector<std::vector<int>>& rows, int position) {
    std::vector<int> values;
    for (const auto& row : rows)
        values.push_back(row[static_cast<std::size_t>(position)]);
    return values;
}
std::vector<int> column(const RawText& file, int position) {
    return column(file.rows, position);
}

std::vector<int> as_ints(const std::vector<int16_t>& values) {
    return {values.begin(), values.end()};
}

// The text of one stream in the raw data file, from the samples and the block lines found.
std::string expected_stream(const std::vector<std::vector<int16_t>>& channels,
                            const std::vector<RawBlockLine>& blocks) {
    std::string text;
    std::size_t k = 0;
    bool first_row = true;
    for (const RawBlockLine& block : blocks) {
        for (unsigned long r = 0; r < block.count; ++r, ++k) {
            if (!first_row) text += "\r\n";
            first_row = false;
            for (const auto& values : channels)
                text += std::to_string(values[k]) + "\t";
        }
        char line[200];
        std::snprintf(line, sizeof line, "%s \t%s \t%i \t%i \t%lu \t last line of block\r\n", block.start.c_str(),
                      block.end.c_str(), block.index, block.serial, block.count);
        text += line;
    }
    return text;
}

using HeadlessStream = MeasureE2E;

const std::string ch1_signal = "steps(1,1,1000)";
const std::string ch8_signal = "steps(-3,7,50)+const(5)";

std::vector<std::string> known_signal_run(const std::string& raw_file, int samples) {
    return {"--headless",
            "--driver",
            "sim",
            "--sim",
            "fast; samples=" + std::to_string(samples) + "; ch1=" + ch1_signal + "; ch8=" + ch8_signal,
            "--channels",
            "1,8",
            "--interval",
            "100",
            "--raw-data",
            "2",
            "--raw-data-file",
            raw_file,
            "--duration",
            "0.5"};
}

TEST_F(HeadlessStream, RawDataFileIsByteExactAndASecondStreamContinuesIt) {
    const std::string raw = path("raw.txt");
    MeasureRun first = run(known_signal_run(raw, 2500));
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string after_first = read_file(raw);
    RawText parsed = parse_raw_text(after_first, 2);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.blocks.size(), 3u);
    EXPECT_EQ(parsed.blocks[0].start, "0.000000");
    for (std::size_t b = 1; b < parsed.blocks.size(); ++b) {
        EXPECT_EQ(parsed.blocks[b].start, parsed.blocks[b - 1].end);
    }
    const std::vector<std::vector<int16_t>> stream1 = {samples(ch1_signal, 1, 2500), samples(ch8_signal, 8, 2500)};
    const std::string expected1 = expected_stream(stream1, parsed.blocks);
    EXPECT_EQ(after_first, expected1);
    EXPECT_EQ(parsed.blocks[2].count, 500ul);
    EXPECT_EQ(parsed.blocks[2].serial, 3);
    EXPECT_EQ(parsed.empty_lines, 2u);

    MeasureRun second = run(known_signal_run(raw, 1200));
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    const std::string both = read_file(raw);
    ASSERT_EQ(both.substr(0, after_first.size()), after_first); // the old content stays
    const std::string added = both.substr(after_first.size());
    RawText parsed2 = parse_raw_text(added, 2);
    ASSERT_TRUE(parsed2.ok) << parsed2.error;
    const std::vector<std::vector<int16_t>> stream2 = {samples(ch1_signal, 1, 1200), samples(ch8_signal, 8, 1200)};
    EXPECT_EQ(added, expected_stream(stream2, parsed2.blocks)); // first row right after the last block line
    EXPECT_EQ(parsed2.blocks[0].index, 1);
}

// A replay with samples=N has nothing more to give after N samples: the run
// ends as soon as they are worked up, not when --duration has passed, and
// every one of them is on disk.
TEST_F(HeadlessStream, ASampleLimitEndsTheRunWhenWorkedUp) {
    const std::string recording = path("recording.txt");
    std::ofstream(recording) << "1\t5\n2\t6\n3\t7\n";
    const auto started = std::chrono::steady_clock::now();
    MeasureRun result =
        run({"--headless", "--driver", "sim", "--sim", "samples=2000; ch1=replay(" + recording + ",2)", "--channels",
             "1", "--interval", "100", "--raw-data", "2", "--raw-data-file", path("raw.txt"), "--duration", "60"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_LT(seconds, 20.0) << result.out;
    EXPECT_TRUE(result.printed("Channel 1: worked up 2000 pts")) << result.out;
    RawText file = parse_raw_text(read_file(path("raw.txt")), 1);
    ASSERT_TRUE(file.ok) << file.error;
    const std::vector<int> values = column(file, 0);
    ASSERT_EQ(values.size(), 2000u);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1999], 5 + 1999 % 3);
}

// Mode 1 on a signal without jumps beyond the thresholds or flows: the file
// is there, and empty.
TEST_F(HeadlessStream, RawDataModeOneOnAQuietSignalWritesNothing) {
    std::vector<std::string> arguments = known_signal_run(path("raw.txt"), 500);
    arguments[arguments.size() - 5] = "1"; // --raw-data 1
    MeasureRun result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_TRUE(std::filesystem::exists(path("raw.txt")));
    EXPECT_EQ(std::filesystem::file_size(path("raw.txt")), 0u);
}

// Real time: one block of 1000 rows every 100 ms, the file moved aside
// beyond 20000 bytes (at most once a second, since the aside name has
// seconds). Every row is in exactly one file, in order.
TEST_F(HeadlessStream, RotationKeepsEveryRowExactlyOnce) {
    const std::string config = write_config("ENTRY_COMMON=\"rotation\" RAW_DATA_MAX_SIZE=\"20000\"\n");
    MeasureRun result =
        run({config, "--headless", "--driver", "sim", "--sim", "samples=32000; ch1=steps(1,1,30000)", "--channels", "1",
             "--interval", "100", "--raw-data", "2", "--raw-data-file", path("raw.txt"), "--duration", "4"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex("raw_\\d{8}_\\d{6}(_\\d{2})?\\.txt")))
            aside.push_back(entry.path().string());
    }
    std::sort(aside.begin(), aside.end());
    ASSERT_GE(aside.size(), 2u);
    aside.push_back(path("raw.txt"));
    // One layout check over the parts in order: each part after the first
    // begins with an empty line, the first does not, and the block indices
    // run on from part to part.
    RowSequenceOptions layout;
    layout.channels = {1};
    layout.keep = true;
    RowSequenceChecker parts(layout);
    for (std::size_t f = 0; f < aside.size(); ++f) {
        ASSERT_TRUE(parts.feed_file(aside[f], false)) << parts.error();
        if (f + 1 < aside.size()) {
            EXPECT_GT(std::filesystem::file_size(aside[f]), 20000u);
        }
    }
    const std::vector<int> rows = column(parts.kept_rows(), 0);
    EXPECT_EQ(rows, as_ints(samples("steps(1,1,30000)", 1, rows.size())));
    EXPECT_GE(rows.size(), 25000u);
}

// Real time at 1 ms with the default request interval of 100 ms: the pool
// never runs dry, and blocks hold many rows, not one or two each.
TEST_F(HeadlessStream, ASlowStreamFillsItsBlocksAndNeverRunsOutOfThem) {
    const std::string raw = path("raw.txt");
    MeasureRun result = run({"--headless", "--driver", "sim", "--sim", "ch1=steps(1,1,30000)", "--channels", "1,8",
                             "--interval", "1000", "--raw-data", "2", "--raw-data-file", raw, "--duration", "1.5"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_FALSE(result.printed("no raw data block got")) << result.out;
    RawText file = parse_raw_text(read_file(raw), 2);
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_GE(file.rows.size(), 1000u);
    EXPECT_GE(file.rows.size(), 5 * file.blocks.size()) << file.blocks.size() << " blocks";
    const std::vector<int> values = column(file, 0);
    EXPECT_EQ(values, as_ints(samples("steps(1,1,30000)", 1, values.size())));
}

// The analysis pauses a whole second between cycles; Stop comes while blocks
// wait. They are all worked up: the file holds every value the unit gave.
TEST_F(HeadlessStream, StopWithBlocksQueuedLosesNothing) {
    const std::string debug = path("debug.log");
    MeasureRun result = run({"--headless",
                             "--driver",
                             "sim",
                             "--sim",
                             "ch1=steps(1,1,20000); ch2=const(3)",
                             "--channels",
                             "1,2",
                             "--interval",
                             "10",
                             "--raw-data",
                             "2",
                             "--raw-data-file",
                             path("raw.txt"),
                             "--request-interval",
                             "1000",
                             "--duration",
                             "1.5",
                             "--debug-file",
                             debug,
                             "--debug-level-file",
                             "1"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    RawText file = parse_raw_text(read_file(path("raw.txt")), 2);
    ASSERT_TRUE(file.ok) << file.error;
    std::smatch got;
    const std::string log = read_file(debug);
    ASSERT_TRUE(std::regex_search(log, got, std::regex("got (\\d+) blocks, (\\d+) pts/ch, 0 blocks with overflows")))
        << log;
    EXPECT_EQ(file.blocks.size(), std::stoul(got[1]));
    EXPECT_EQ(file.rows.size(), std::stoul(got[2]));
    EXPECT_GE(file.blocks.size(), 10u);
    EXPECT_EQ(column(file, 0), as_ints(samples("steps(1,1,20000)", 1, file.rows.size())));
    EXPECT_TRUE(result.printed("Channel 1: worked up " + std::string(got[2]) + " pts"));
    EXPECT_FALSE(result.printed("running block index changed"));
}

// The unit delivers 250 small blocks at once: the pool of 100 runs dry, the
// measurement thread reports it and waits; order and indices stay intact.
TEST_F(HeadlessStream, ASlowAnalysisExhaustsThePoolButKeepsOrder) {
    MeasureRun result = run({"--headless", "--driver", "sim", "--sim", "fast; samples=25000; ch1=steps(1,1,30000)",
                             "--channels", "1", "--interval", "1000", "--raw-data", "2", "--raw-data-file",
                             path("raw.txt"), "--request-interval", "200", "--duration", "2"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.printed("no raw data block got"));
    EXPECT_FALSE(result.printed("running block index changed"));
    RawText file = parse_raw_text(read_file(path("raw.txt")), 1);
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.blocks.size(), 250u);
    for (std::size_t b = 0; b < file.blocks.size(); ++b)
        EXPECT_EQ(file.blocks[b].index, static_cast<int>(b) + 1);
    EXPECT_EQ(column(file, 0), as_ints(samples("steps(1,1,30000)", 1, 25000)));
}

TEST_F(HeadlessStream, JumpsOverAndUnderflowsAreCountedAndLogged) {
    const std::string signal = "steps(400,3,4)+burst(50,3,0)";
    const std::string config =
        write_config("ENTRY_COMMON=\"jumps\"\nENTRY_CHANNEL=\"2\" TYPE=\"1\" ACTION=\"1\" JUMP_THRESHOLD=\"500\"\n");
    MeasureRun result = run({config, "--headless", "--driver", "sim", "--sim", "fast; samples=2300; ch2=" + signal,
                             "--interval", "100", "--debug-level-screen", "2", "--duration", "0.5"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<int16_t> values = samples(signal, 2, 2300);
    int jumps = 0, overflows = 0, underflows = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const int previous = values[k == 0 ? 0 : k - 1];
        jumps += std::abs(values[k] - previous) > 500;
        overflows += values[k] == 32767;
        underflows += values[k] == -32767;
    }
    ASSERT_GT(jumps, 10);
    ASSERT_GT(overflows, 10);
    char line[200];
    std::snprintf(line, sizeof line, "Channel 2: worked up 2300 pts, %i jumps over 500, %i overflows, %i underflows",
                  jumps, overflows, underflows);
    EXPECT_TRUE(result.printed(line)) << result.out;
    const std::regex jump(
        "\\|  JUMP of -?\\d+ at channel 2 in running block \\d+ at index \\d+, prev_index \\d+, "
        "time \\d+\\.\\d{6}");
    const auto begin = std::sregex_iterator(result.out.begin(), result.out.end(), jump);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), jumps);
}

TEST_F(HeadlessStream, TooLittleFreeDiskSpaceStopsTheMeasurement) {
    const std::string config =
        write_config("ENTRY_COMMON=\"disk\" MIN_FREE_DISK_SPACE=\"" + folder.string() +
                     ";999999999999\" MIN_FREE_DISK_SPACE=\"" + folder.string() + ";999999999999\"\n");
    MeasureRun result =
        run({config, "--headless", "--driver", "sim", "--channels", "4", "--interval", "1000", "--duration", "20"});
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    const std::string start = "MEASUREMENT STOPPED BY PROGRAM, as free disk space of " + folder.string() + " is only ";
    ASSERT_TRUE(result.printed(start)) << result.out;
    EXPECT_EQ(result.out.find(start), result.out.rfind(start)); // once, although both limits fall short
}

// A tiny file system fills up: the write error stops the measurement, and
// the file holds every row up to the failure, intact and in order.
TEST_F(HeadlessStream, AWriteFailureStopsTheMeasurementAndKeepsTheFileIntact) {
    TinyDisk small(path("small"), "256k");
    REQUIRE_TINY_DISK(small);
    const std::string raw = small.path("raw.txt");
    MeasureRun result =
        run({"--headless", "--driver", "sim", "--sim", "fast; samples=300000; ch1=steps(1,1,30000)", "--channels", "1",
             "--interval", "10", "--raw-data", "2", "--raw-data-file", raw, "--duration", "20"});
    const std::string text = read_file(raw);
    small.unmount();
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    EXPECT_TRUE(result.printed("MEASUREMENT STOPPED: Error 28 when writing to raw data file " + raw + ": OS error"))
        << result.out;
    ASSERT_GT(text.size(), 100000u);
    // Everything up to the last complete line is a valid raw data file.
    const std::string complete = text.substr(0, text.rfind("\r\n") + 2);
    RawText file = parse_raw_text(complete, 1);
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(column(file, 0), as_ints(samples("steps(1,1,30000)", 1, file.rows.size())));
}

TEST_F(HeadlessStream, ExitStatusesOfFailedStarts) {
    MeasureRun no_channel = run({"--headless", "--driver", "sim", "--duration", "1"});
    EXPECT_EQ(no_channel.status, 1);
    EXPECT_TRUE(no_channel.printed("[Measure.exe] No measurement channel defined. Cannot start a measurement."));

    MeasureRun device_fails = run({"--headless", "--driver", "sim", "--sim", "run_fail=42", "--channels", "1"});
    EXPECT_EQ(device_fails.status, 1);
    EXPECT_TRUE(device_fails.printed("Start streaming failed with error 42"));

    MeasureRun bad_option = run({"--headless", "--channels", "11"});
    EXPECT_EQ(bad_option.status, 2);
    // The interval text is read as a decimal number: 0x10 would stream at 1 us.
    MeasureRun hexadecimal_interval = run({"--headless", "--interval", "0x10"});
    EXPECT_EQ(hexadecimal_interval.status, 2);
    // Longer than a block duration can be asked of the unit.
    MeasureRun too_long = run({"--headless", "--interval", "4294967296"});
    EXPECT_EQ(too_long.status, 2);
    EXPECT_NE(too_long.err.find("microseconds from 1 to 4294967295"), std::string::npos) << too_long.err;

    MeasureRun help = run({"--headless", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.printed("3  the program stopped the measurement itself"));
}

} // namespace
