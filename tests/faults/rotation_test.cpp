// Moving files aside by size: a file exactly at its limit stays, one byte
// over is moved; moves within one second each get their own name (a counter
// after the time stamp), in order. Rows and output lines are each in exactly
// one file, in order.
#include "tests/faults/scenario_fixture.h"

namespace {

using Rotation = FaultScenario;

// The output lines (after the two headlines of the first file) across the
// parts and the current file: the point numbers 0, 1, 2, ... once each.
void expect_output_lines_once(const std::vector<std::string>& files, std::size_t total) {
    std::size_t next = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::string text = FaultScenario::read_file_text(files[f]);
        std::size_t from = 0;
        int line = 0;
        for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2, ++line) {
            if (f == 0 && line < 2) continue; // the headlines
            const std::string expected = std::to_string(next) + "\t" + std::to_string(next % 30000) + "\t";
            ASSERT_EQ(text.substr(from, end - from), expected) << files[f] << " line " << line;
            ++next;
        }
        EXPECT_EQ(from, text.size()) << files[f] << " ends in a partial line";
    }
    EXPECT_EQ(next, total);
}

std::vector<std::string> parts_and_file(const std::string& file) {
    std::vector<std::string> files = moved_aside_parts(file);
    if (std::filesystem::exists(file)) files.push_back(file);
    return files;
}

TEST_F(Rotation, ExactlyAtTheLimitStaysOneByteOverMoves) {
    auto run_blocks = [&](const std::string& tag, int blocks, long long raw_limit, long long out_limit) {
        const std::string raw = path(tag + "/raw.txt");
        const std::string out = path(tag + "/out.txt");
        std::filesystem::create_directories(path(tag));
        std::string config = "ENTRY_COMMON=\"rotation\"";
        if (raw_limit > 0) config += " RAW_DATA_MAX_SIZE=\"" + std::to_string(raw_limit) + "\"";
        config +=
            "\nENTRY_PRINT=\"rows\" FILENAME=\"" + out + "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1\"";
        if (out_limit > 0) config += " MAX_FILE_SIZE=\"" + std::to_string(out_limit) + "\"";
        std::vector<std::string> arguments = counter_stream("fast; samples=" + std::to_string(blocks * 1000), raw, 0.5);
        arguments.insert(arguments.begin(), write_file(tag + "/rotation.cfg", config + "\n"));
        ProgramRun result = run_measure(arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        return std::make_pair(raw, out);
    };
    // One block gives the size both files have at the end of the first block.
    const auto [probe_raw, probe_out] = run_blocks("probe", 1, 0, 0);
    const auto raw_size = static_cast<long long>(std::filesystem::file_size(probe_raw));
    const auto out_size = static_cast<long long>(std::filesystem::file_size(probe_out));
    ASSERT_GT(raw_size, 5000);

    struct Case {
        const char* name;
        long long over;              // the limit is the first block's size minus this
        std::size_t blocks_in_first; // blocks in the first moved-aside part
        std::size_t parts;           // moved-aside parts of each file
    };
    // One byte over: each block takes each file beyond the limit, so both
    // blocks move (the second within the same second, under the next counter).
    const std::vector<Case> cases = {
        {"exactly at the limit", 0, 2, 1},
        {"one byte over", 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = c.over == 0 ? "at" : "over";
        const auto [raw, out] = run_blocks(tag, 2, raw_size - c.over, out_size - c.over);
        const std::vector<std::string> raw_parts = moved_aside_parts(raw);
        ASSERT_EQ(raw_parts.size(), c.parts);
        RowSequenceChecker first(counter_options("fast; samples=2000"));
        ASSERT_TRUE(first.feed_file(raw_parts[0], false)) << first.error();
        EXPECT_EQ(first.blocks(), c.blocks_in_first);
        RowSequenceResult rows = check_on_disk(raw, counter_options("fast; samples=2000"));
        EXPECT_TRUE(rows.ok) << rows.error;
        EXPECT_EQ(rows.rows, 2000u);
        // After a move at the end of the last block the new file holds nothing yet.
        EXPECT_EQ(std::filesystem::file_size(raw), 0u);

        const std::vector<std::string> out_parts = moved_aside_parts(out);
        ASSERT_EQ(out_parts.size(), c.parts);
        const auto out_part_size = static_cast<long long>(std::filesystem::file_size(out_parts[0]));
        if (c.over == 0) {
            EXPECT_GT(out_part_size, out_size) << "both blocks' lines before the move";
        } else {
            EXPECT_EQ(out_part_size, out_size) << "the first block's lines alone";
        }
        expect_output_lines_once(parts_and_file(out), 2000);
    }
}

// Fast pacing: ten blocks within a few milliseconds, each beyond the limit.
// Every move succeeds under its own name, so no file grows past its limit by
// more than a block, nothing is overwritten, and sorting the names gives the
// order of the moves.
TEST_F(Rotation, MovesWithinOneSecondEachGetTheirOwnName) {
    const std::string raw = path("raw.txt");
    const std::string out = path("out.txt");
    const std::string config = write_file("rotation.cfg",
                                          "ENTRY_COMMON=\"rotation\" RAW_DATA_MAX_SIZE=\"100\"\n"
                                          "ENTRY_PRINT=\"rows\" FILENAME=\"" +
                                              out +
                                              "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1\" "
                                              "MAX_FILE_SIZE=\"100\"\n");
    std::vector<std::string> arguments = counter_stream("fast; samples=10000", raw, 0.5);
    arguments.insert(arguments.begin(), config);
    const std::string debug = path("debug.log");
    arguments.insert(arguments.end(), {"--debug-file", debug, "--debug-level-file", "1"});
    ProgramRun result = run_measure(arguments);
    ASSERT_EQ(result.status, 0) << result.out;
    const std::string debug_text = read_file_text(debug);
    for (const std::string& file : {raw, out}) {
        // Ten blocks, each taking the file beyond its limit: ten moves, each
        // logged with both names and the part's size in the list and the debug file.
        const std::vector<std::string> parts = moved_aside_parts(file);
        EXPECT_EQ(parts.size(), 10u) << file;
        for (const std::string& part : parts) {
            const std::string line = std::string(file == raw ? "Raw data" : "Output") + " file " + file +
                                     " moved aside to " + part + " (" +
                                     std::to_string(std::filesystem::file_size(part)) + " bytes)";
            EXPECT_EQ(result.times_printed(line), 1u) << line << "\n" << result.out;
            EXPECT_NE(debug_text.find("  |  " + line + "\r\n"), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(result.printed("when moving")) << result.out;
    for (const std::string& part : moved_aside_parts(raw)) {
        const std::string text = read_file_text(part);
        const std::size_t first = text.find("last line of block");
        EXPECT_NE(first, std::string::npos) << part;
        EXPECT_EQ(text.find("last line of block", first + 1), std::string::npos) << part << " holds more than a block";
    }
    RowSequenceResult rows = check_on_disk(raw, counter_options("fast; samples=10000"));
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.rows, 10000u);
    expect_output_lines_once(parts_and_file(out), 10000);
}

// A move that the system refuses (here every rename and link fails with
// EACCES, as in a read-only folder): the file grows on under its name, and
// the failure is said once with the system's text, not after every block.
TEST_F(Rotation, AFailedMoveIsSaidOnceWithTheSystemsText) {
    const std::string raw = path("raw.txt");
    const std::string config = write_file("rotation.cfg", "ENTRY_COMMON=\"rotation\" RAW_DATA_MAX_SIZE=\"100\"\n");
    std::vector<std::string> arguments = counter_stream("fast; samples=5000", raw, 0.5);
    arguments.insert(arguments.begin(), config);
    ProgramRun result = run_measure(arguments, inject("rename", "raw.txt", 1, 0, 13));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.times_printed("Error 13 when moving raw data file " + raw + " aside: Permission denied"), 1u)
        << result.out;
    EXPECT_TRUE(moved_aside_parts(raw).empty());
    RowSequenceResult rows = check_on_disk(raw, counter_options("fast; samples=5000"));
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.rows, 5000u);
}

} // namespace
