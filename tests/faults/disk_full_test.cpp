// A disk that fills up under the raw data file, an output file or the debug
// file. The raw data file and an output file stop the measurement with
// "MEASUREMENT STOPPED: Error 28 ..." and exit status 3; the debug file only
// loses its lines. What is on disk is intact up to the failure.
#include "tests/faults/scenario_fixture.h"

namespace {

using DiskFull = FaultScenario;

// The lines of a text written with "\r\n"; `partial` gets an unterminated last line.
std::vector<std::string> lines_of(const std::string& text, std::string& partial) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
        lines.push_back(text.substr(from, end - from));
    }
    partial = text.substr(from);
    return lines;
}

const std::string many_samples = "fast; samples=400000";

struct Case {
    const char* name;
    const char* full; // which file lives on the tiny disk: raw, out or debug
    const char* size;
    int status;
    const char* message; // the start of the stop message, "" when none
    double duration_s;   // --duration: the longest the run may take
};

TEST_F(DiskFull, EachFileOnAFullDisk) {
    const std::vector<Case> cases = {
        {"raw data file", "raw", "256k", 3, "MEASUREMENT STOPPED: Error 28 when writing to raw data file ", 20},
        {"output file", "out", "128k", 3, "MEASUREMENT STOPPED: Error 28 when writing to output file ", 20},
        {"debug file", "debug", "16k", 0, "", 3},
    };
    int faults = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyDisk disk(folder / ("small_" + std::string(c.full)), c.size);
        REQUIRE_TINY_DISK(disk);
        const std::string raw =
            std::string(c.full) == "raw" ? disk.path("raw.txt") : path(std::string(c.name) + "_raw.txt");
        const std::string out =
            std::string(c.full) == "out" ? disk.path("out.txt") : path(std::string(c.name) + "_out.txt");
        const std::string debug =
            std::string(c.full) == "debug" ? disk.path("debug.log") : path(std::string(c.name) + "_debug.log");
        const std::string config =
            write_file("full.cfg",
                       "ENTRY_COMMON=\"full disk\"\n"
                       "ENTRY_PRINT=\"every row\" FILENAME=\"" +
                           out + "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1;av2\"\n");
        std::vector<std::string> arguments = counter_stream(many_samples, raw, c.duration_s);
        arguments.insert(arguments.begin(), config);
        for (const char* option : {"--debug-file", debug.c_str(), "--debug-level-file", "3"})
            arguments.push_back(option);
        ProgramRun result = run_measure(arguments);
        ++faults;

        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        if (*c.message) {
            const std::string file = std::string(c.full) == "raw" ? raw : out;
            EXPECT_TRUE(result.printed(c.message + file + ": OS error 28 for file " + file + ":  The disk is full."))
                << result.out.substr(0, 3000);
            EXPECT_LT(result.seconds, c.duration_s - 5) << "the stop came from the program, not from --duration";
        } else {
            EXPECT_FALSE(result.printed("MEASUREMENT STOPPED")) << result.out.substr(0, 3000);
        }

        // The raw data file: every row the unit gave, in order (all of them
        // when it was not the file that filled up).
        RowSequenceResult rows = check_on_disk(raw, counter_options(many_samples));
        EXPECT_TRUE(rows.ok) << rows.error;
        if (std::string(c.full) == "raw") {
            EXPECT_GT(rows.rows, 10000u);
            EXPECT_LT(rows.rows, 400000u);
        } else if (std::string(c.full) == "debug") {
            EXPECT_EQ(rows.rows, 400000u);
            EXPECT_FALSE(rows.partial_last_line);
        }

        // The output file: two headlines, then one whole line per row, in order.
        std::string partial;
        const std::vector<std::string> out_lines = lines_of(read_file(out), partial);
        ASSERT_GE(out_lines.size(), 2u);
        EXPECT_NE(out_lines[0].find("Start Measurement \tevery row"), std::string::npos) << out_lines[0];
        for (std::size_t i = 2; i < out_lines.size(); ++i) {
            const uint64_t k = i - 2;
            const std::string expected =
                std::to_string(k) + "\t" + std::to_string(k % 30000) + "\t" + std::to_string(k / 30000) + "\t";
            if (out_lines[i] != expected) {
                ADD_FAILURE() << out << ": line " << i << " '" << out_lines[i] << "' where '" << expected
                              << "' belongs";
                break;
            }
        }
        if (std::string(c.full) == "out") {
            EXPECT_GT(out_lines.size(), 1000u);
        } else if (std::string(c.full) == "raw") {
            // The analysis works up what was queued at the stop: more lines than rows on disk.
            EXPECT_GE(out_lines.size(), rows.rows + 2);
            EXPECT_EQ(partial, "");
        } else {
            EXPECT_EQ(out_lines.size(), 400002u);
            EXPECT_EQ(partial, "");
        }

        // The debug file: whole log lines, at most the last one cut short.
        const std::vector<std::string> debug_lines = lines_of(read_file(debug), partial);
        EXPECT_GT(debug_lines.size(), 3u);
        for (const std::string& line : debug_lines) {
            EXPECT_TRUE(line.size() > 17 && line.compare(12, 5, "  |  ") == 0) << "debug line '" << line << "'";
        }
        if (std::string(c.full) != "debug") {
            EXPECT_EQ(partial, "");
            if (*c.message) {
                EXPECT_NE(read_file(debug).find(c.message), std::string::npos);
            }
        }
        disk.unmount();
    }
    RecordProperty("faults_injected", faults);
}

} // namespace
