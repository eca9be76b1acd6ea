// Write, sync, close and rename failures at the N-th operation on one file,
// put there by the fault_inject shim. Every case: the log says what
// happened, the exit status is as documented, and the raw data file holds
// exactly the rows up to the failure, once each, in order.
#include "tests/faults/scenario_fixture.h"

namespace {

using InjectedFailure = FaultScenario;

// 1.5 s of samples in real time at 100 us. The analysis works up what came
// in every 100 ms, one write per block, so the N-th write falls after the
// first cycle for N above 2.
const std::string real_time = "samples=15000";
const std::string fast_20_blocks = "fast; samples=20000"; // 20 blocks of 1000 rows at once

std::string hardware_error(const std::string& file) {
    return "OS error 5 for file " + file + ":  There was a hardware error.";
}

struct RawCase {
    const char* name;
    const char* op;
    long at;
    std::string sim;
    double duration_s;
    const char* max_size; // RAW_DATA_MAX_SIZE, "" for the default
    int status;
    bool stop_message;
    long blocks; // blocks on disk afterwards; -1: some, not all
};

TEST_F(InjectedFailure, RawDataFile) {
    const std::vector<RawCase> cases = {
        {"third write", "write", 3, real_time, 4, "", 3, true, 2},
        {"twelfth write", "write", 12, real_time, 4, "", 3, true, 11},
        {"sync once a second", "fdatasync", 1, real_time, 4, "", 3, true, -1},
        // The first close is the start's check that the file opens.
        {"close at a rotation", "close", 2, real_time, 4, "20000", 3, true, -1},
        {"second close at rotations", "close", 3, real_time, 4, "20000", 3, true, -1},
        {"move aside at a rotation", "rename", 1, real_time, 2.5, "20000", 0, false, -2},
        {"every move aside", "rename", 1, real_time, 2.5, "20000", 0, false, -2},
    };
    int injected = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RawCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string case_folder = path("case" + std::to_string(i));
        std::filesystem::create_directories(case_folder);
        const std::string raw = case_folder + "/raw.txt";
        const std::string log = case_folder + "/injected.log";
        std::vector<std::string> arguments = counter_stream(c.sim, raw, c.duration_s);
        if (*c.max_size) {
            arguments.insert(
                arguments.begin(),
                write_file(std::string(c.name) + ".cfg",
                           std::string("ENTRY_COMMON=\"rotation\" RAW_DATA_MAX_SIZE=\"") + c.max_size + "\"\n"));
        }
        const long times = std::string(c.name) == "every move aside" ? 0 : 1;
        ProgramRun result = run_measure(arguments, inject(c.op, raw, c.at, times, 5, log));
        const bool was_injected = !read_file(log).empty();
        EXPECT_TRUE(was_injected) << "the fault was never reached";
        injected += was_injected;

        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        const std::string stop =
            "MEASUREMENT STOPPED: Error 5 when writing to raw data file " + raw + ": " + hardware_error(raw);
        EXPECT_EQ(result.printed(stop), c.stop_message) << result.out;
        if (c.stop_message) {
            EXPECT_EQ(result.times_printed("MEASUREMENT STOPPED"), 1u) << result.out;
            EXPECT_LT(result.seconds, c.duration_s - 0.3) << "stopped by the program, before --duration";
        }
        RowSequenceResult rows = check_on_disk(raw, counter_options(c.sim));
        EXPECT_TRUE(rows.ok) << rows.error;
        EXPECT_FALSE(rows.partial_last_line);
        EXPECT_EQ(rows.rows_in_open_block, 0u) << "the file ends with a block line";
        if (c.blocks >= 0) {
            EXPECT_EQ(rows.blocks, static_cast<uint64_t>(c.blocks));
        } else if (c.blocks == -1) {
            EXPECT_GT(rows.rows, 0u);
            EXPECT_LT(rows.rows, 15000u);
        } else {
            EXPECT_EQ(rows.rows, 15000u);
        }
        if (std::string(c.op) == "rename") {
            // A refused move keeps the rows in the file, which is tried again after the next block.
            const std::size_t parts = moved_aside_parts(raw).size();
            if (std::string(c.name) == "every move aside") {
                EXPECT_EQ(parts, 0u);
            } else {
                EXPECT_GE(parts, 1u);
            }
        }
    }
    RecordProperty("faults_injected", injected);
}

// A sync or close that fails when the stream ends after the user's stop:
// the last rows may not be on the disk, and the log says so. The exit
// status must say so too: a failed write is never a normal end.
TEST_F(InjectedFailure, AFailedCloseAfterTheStopIsNoNormalEnd) {
    for (const char* op : {"fdatasync", "close"}) {
        SCOPED_TRACE(op);
        const std::string raw = path(std::string(op) + "_raw.txt");
        // The first close is the start's check that the file opens.
        const long at = std::string(op) == "close" ? 2 : 1;
        ProgramRun result = run_measure(counter_stream(fast_20_blocks, raw, 0.5), inject(op, raw, at));
        EXPECT_TRUE(result.printed("MEASUREMENT STOPPED: Error 5 when writing to raw data file " + raw)) << result.out;
        EXPECT_EQ(result.status, 3) << result.out;
    }
}

// A write error in the very first blocks stops the measurement before the
// headless loop has looked at the run state: that is a stop by the
// program (3), not a start that failed (1).
TEST_F(InjectedFailure, AStopInTheFirstBlocksIsNoFailedStart) {
    const std::string out = path("out.txt");
    const std::string config = write_file("out.cfg", "ENTRY_COMMON=\"outputs\"\nENTRY_PRINT=\"rows\" FILENAME=\"" +
                                                         out + "\" CONDITION=\"1;0\" VALUES_TO_FILE=\"av1\"\n");
    for (int attempt = 0; attempt < 20; ++attempt) { // a race: the more tries, the likelier
        std::vector<std::string> arguments = counter_stream(fast_20_blocks, path("raw.txt"), 2);
        arguments.insert(arguments.begin(), config);
        // Per-block debug lines make the window thread slower than the analysis.
        for (const char* option : {"--debug-file", "debug.log", "--debug-level-file", "3"})
            arguments.push_back(option);
        ProgramRun to_output = run_measure(arguments, inject("write", out, 2)); // after the headline
        EXPECT_EQ(to_output.status, 3) << to_output.out;
        ProgramRun to_raw =
            run_measure(counter_stream(fast_20_blocks, path("raw.txt"), 2), inject("write", "raw.txt", 1));
        EXPECT_EQ(to_raw.status, 3) << to_raw.out;
    }
}

struct OutputCase {
    const char* name;
    const char* file; // "out" or "debug"
    long at;
    int status;
    const char* message;
};

TEST_F(InjectedFailure, OutputAndDebugFiles) {
    const std::vector<OutputCase> cases = {
        // The headlines are written by Start Stream: reported, the stream goes on.
        {"output headline", "out", 1, 0, "[Write headlines to output file] OS error 5 for file "},
        {"output file, third block", "out", 4, 3, "MEASUREMENT STOPPED: Error 5 when writing to output file "},
        {"output file, tenth block", "out", 11, 3, "MEASUREMENT STOPPED: Error 5 when writing to output file "},
        // A debug line that cannot be written is lost; nothing else happens.
        {"debug file", "debug", 3, 0, ""},
    };
    int injected = 0;
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = path(std::string(c.file) + std::to_string(c.at) + "_out.txt");
        const std::string debug = path(std::string(c.file) + std::to_string(c.at) + "_debug.log");
        const std::string raw = path(std::string(c.file) + std::to_string(c.at) + "_raw.txt");
        const std::string log = path(std::string(c.file) + std::to_string(c.at) + "_injected.log");
        const std::string config =
            write_file("out.cfg", "ENTRY_COMMON=\"outputs\"\nENTRY_PRINT=\"rows\" FILENAME=\"" + out +
                                      "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1;av2\"\n");
        std::vector<std::string> arguments = counter_stream(real_time, raw, 2.5);
        arguments.insert(arguments.begin(), config);
        for (const std::string& option :
             {std::string("--debug-file"), debug, std::string("--debug-level-file"), std::string("3")}) {
            arguments.push_back(option);
        }
        ProgramRun result =
            run_measure(arguments, inject("write", std::string(c.file) == "out" ? out : debug, c.at, 1, 5, log));
        const bool was_injected = !read_file(log).empty();
        EXPECT_TRUE(was_injected);
        injected += was_injected;
        EXPECT_EQ(result.status, c.status) << result.out;
        if (*c.message) {
            EXPECT_TRUE(result.printed(c.message + out)) << result.out;
        } else {
            EXPECT_FALSE(result.printed("MEASUREMENT STOPPED")) << result.out;
        }
        // The raw data file holds every row the analysis worked up.
        RowSequenceResult rows = check_on_disk(raw, counter_options(real_time));
        EXPECT_TRUE(rows.ok) << rows.error;
        if (c.status == 0) {
            EXPECT_EQ(rows.rows, 15000u);
        }
    }
    RecordProperty("faults_injected", injected);
}

// A debug file that cannot be written (here: every write fails with ENOSPC)
// loses its lines, and says so once: on the list and, headless, on stderr.
TEST_F(InjectedFailure, DebugFileFailuresAreSaidOnce) {
    const std::string debug = path("debug.log");
    std::vector<std::string> arguments = counter_stream("fast; samples=5000", path("raw.txt"), 0.5);
    for (const std::string& option :
         {std::string("--debug-file"), debug, std::string("--debug-level-file"), std::string("4")}) {
        arguments.push_back(option);
    }
    ProgramRun result = run_measure(arguments, inject("write", "debug.log", 1, 0, 28));
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string said =
        "Debug file cannot be written, its lines are lost until it can: OS error 28 for file " + debug;
    EXPECT_EQ(result.times_printed(said), 1u) << result.out;
    EXPECT_NE(result.err.find("measure: " + said), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(said), result.err.rfind(said)) << result.err;
}

// After a failed write to an output file the lines of that block are gone.
// Lines of later blocks must not follow behind the gap as if nothing was
// missing: the file ends with the last line before the failure.
TEST_F(InjectedFailure, NoOutputLinesBehindAGap) {
    const std::string out = path("out.txt");
    const std::string config =
        write_file("out.cfg", "ENTRY_COMMON=\"outputs\"\nENTRY_PRINT=\"rows\" FILENAME=\"" + out +
                                  "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1\"\n");
    std::vector<std::string> arguments = counter_stream(fast_20_blocks, path("raw.txt"), 1.5);
    arguments.insert(arguments.begin(), config);
    ProgramRun result = run_measure(arguments, inject("write", out, 3)); // the headline, block 1, then block 2 fails
    EXPECT_EQ(result.status, 3);
    const std::string text = read_file(out);
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 2u + 1000u) << "the headlines and block 1, nothing after the gap";
}

} // namespace
