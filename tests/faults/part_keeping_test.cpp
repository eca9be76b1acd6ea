// Week-long runs that look after their disk, on the real measure: files
// moved aside at a day boundary (a calendar clock put just before
// midnight), finished parts compressed, and the budget of the parts, which
// deletes the oldest and never the live file nor another file's part.
#include "tests/faults/scenario_fixture.h"

#include <ctime>
#include <regex>

namespace {

using PartKeepingScenario = FaultScenario;

// Builds the calendar fields the way mktime wants them, with years counted from 1900 and months
// from 0, so 2027, 3, 1 becomes 127, 2, 1. The hour, minute and second stay zero from the braces,
// which makes it midnight in the time zone the test runs in.
std::time_t local_midnight(int year, int month, int day) {
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    // A negative value lets mktime find out whether daylight saving time holds on that day; the 0
    // from the braces would claim that it doesn't and could shift the result by an hour.
    broken.tm_isdst = -1;
    return std::mktime(&broken);
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The output lines across the parts and the live file (after the two
// headlines): point numbers 0, 1, 2, ... each once, in order.
std::size_t output_lines_in_order(const std::vector<std::string>& files) {
    // Counts on across the files, so a line lost or doubled where one part ends and the next
    // begins shows as a wrong number there. The files must therefore come oldest first, with the
    // live file last.
    std::size_t next = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::string text, error;
        // EXPECT rather than ASSERT, because a fatal assertion can't return from a function that
        // gives back a value.
        EXPECT_TRUE(read_part_text(files[f], text, error)) << error;
        std::size_t from = 0;
        int line = 0;
        for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2, ++line) {
            // Only the first file may have headlines: one repeated in a later part would be
            // compared with a point number and fail. The loop header still advances past the
            // skipped line.
            if (f == 0 && line < 2) continue; // the headlines
            EXPECT_EQ(text.substr(from, text.find('\t', from) - from), std::to_string(next)) << files[f];
            ++next;
        }
        // The loop leaves the position just behind the last "\r\n", so any rest is a line without
        // its end. An empty file passes, with 0 on both sides.
        EXPECT_EQ(from, text.size()) << files[f] << " ends in a partial line";
    }
    return next;
}

std::string print_entry(const std::string& out, const std::string& extra) {
    return "ENTRY_PRINT=\"rows\" FILENAME=\"" + out + "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1\" " +
           extra + "\n";
}

TEST_F(PartKeepingScenario, ADayBoundaryMovesEachFileAsideOnce) {
    const std::string raw = path("raw.txt");
    const std::string out = path("out.txt");
    const std::string config = write_file(
        "daily.cfg", "ENTRY_COMMON=\"daily\" RAW_DATA_ROTATE=\"daily\"\n" + print_entry(out, "ROTATE=\"daily\""));
    std::vector<std::string> arguments = counter_stream("", raw, 2.5);
    arguments.insert(arguments.begin(), config);
    // The run begins a second before midnight and ends 1.5 s after it.
    const std::time_t midnight = local_midnight(2027, 3, 1);
    ProgramRun result = run_measure(arguments, {{"MEASURE_TEST_WALL_CLOCK", std::to_string(midnight - 1)}});
    ASSERT_EQ(result.status, 0) << result.out;

    // Moved at the first block end after midnight, under the time of the move.
    const std::regex after_midnight("(raw|out)_20270301_00000[0-9]\\.txt");
    // Exactly one part: none would mean that midnight went unnoticed, two that the same boundary
    // moved the file again. The pattern leaves ten seconds, 00:00:00 to 00:00:09, for the move.
    for (const std::string& file : {raw, out}) {
        const std::vector<std::string> parts = moved_aside_parts(file);
        ASSERT_EQ(parts.size(), 1u) << file;
        EXPECT_TRUE(std::regex_match(file_name_of(parts[0]), after_midnight)) << parts[0];
        EXPECT_GT(std::filesystem::file_size(file), 0u) << "the blocks after midnight";
    }
    const RowSequenceOptions options = counter_options("");
    RowSequenceResult rows = check_on_disk(raw, options);
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.files, 2u);
    std::vector<std::string> outputs = moved_aside_parts(out);
    outputs.push_back(out);
    // The stream runs in real time, so its row count isn't known beforehand; the rows found in the
    // raw data files give the number of output lines to expect.
    EXPECT_EQ(output_lines_in_order(outputs), rows.rows);
}

TEST_F(PartKeepingScenario, FinishedPartsAreCompressedAndReadAsTheyWere) {
    const std::string raw = path("raw.txt");
    const std::string out = path("out.txt");
    const std::string config = write_file("compress.cfg",
                                          "ENTRY_COMMON=\"compress\" RAW_DATA_MAX_SIZE=\"40000\" "
                                          "COMPRESS_PARTS=\"zstd;5\"\n" +
                                              print_entry(out, "MAX_FILE_SIZE=\"20000\""));
    std::vector<std::string> arguments = counter_stream("fast; samples=30000", raw, 5);
    arguments.insert(arguments.begin(), config);
    ProgramRun result = run_measure(arguments);
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(result.printed("stays uncompressed")) << result.out;

    for (const std::string& file : {raw, out}) {
        const std::vector<std::string> parts = moved_aside_parts(file);
        // Point numbers 0 to 29999, each written twice with two tabs and a line end, come to
        // 397780 bytes, so the output passes its limit of 20000 many times over.
        ASSERT_GE(parts.size(), 5u) << file;
        for (const std::string& part : parts) {
            EXPECT_TRUE(part.ends_with(".txt.zst")) << part << " is not compressed";
            EXPECT_FALSE(std::filesystem::exists(part + ".tmp")) << part;
        }
    }
    RowSequenceResult rows = check_on_disk(raw, counter_options("fast; samples=30000"));
    EXPECT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.rows, 30000u);
    std::vector<std::string> outputs = moved_aside_parts(out);
    outputs.push_back(out);
    EXPECT_EQ(output_lines_in_order(outputs), 30000u);
}

TEST_F(PartKeepingScenario, TheBudgetDeletesTheOldestPartsAndNothingElse) {
    const std::string raw = path("raw.txt");
    // Left by earlier runs: an old part of raw.txt, and files that are not its parts.
    const std::string old_part = write_file("raw_20200101_000000.txt", std::string(1000, 'x'));
    const std::string old_description = write_file("raw_20200101_000000.txt.json", "{}\n");
    // Both names begin like a part of raw.txt, one without the underscore after "raw", the other
    // without a time stamp; choosing parts by a bare prefix would delete them.
    const std::string other = write_file("raw2_20200101_000000.txt", "another file's part");
    const std::string odd = write_file("raw_old.txt", "not a part");
    // The same number as KEEP_PARTS_BYTES below; change both together.
    const double budget = 60000;
    const std::string config = write_file("budget.cfg",
                                          "ENTRY_COMMON=\"budget\" RAW_DATA_MAX_SIZE=\"20000\" KEEP_PARTS_DAYS=\"30\" "
                                          "KEEP_PARTS_BYTES=\"60000\"\n");
    std::vector<std::string> arguments = counter_stream("fast; samples=40000", raw, 5);
    arguments.insert(arguments.begin(), config);
    ProgramRun result = run_measure(arguments);
    ASSERT_EQ(result.status, 0) << result.out;

    EXPECT_FALSE(std::filesystem::exists(old_part));
    EXPECT_FALSE(std::filesystem::exists(old_description)) << "the description goes with its part";
    EXPECT_TRUE(std::filesystem::exists(raw + ".json"));
    EXPECT_TRUE(result.printed("Deleted part " + old_part + " (1000 bytes) of " + raw)) << result.out;
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(odd));
    const std::vector<std::string> parts = moved_aside_parts(raw);
    // Keeps the budget check below from passing merely because every part was deleted.
    ASSERT_GE(parts.size(), 2u);
    uint64_t kept = 0;
    for (const std::string& part : parts)
        kept += std::filesystem::file_size(part);
    // The sum covers the parts alone; the live file isn't counted.
    EXPECT_LE(static_cast<double>(kept), budget);
    // Every deletion said, one line each, the parts of this run oldest first.
    EXPECT_GE(result.times_printed("Deleted part "), 2u) << result.out;
    // The 2020 part can't match this name, so at least one part made by this run must have been
    // deleted too.
    EXPECT_TRUE(result.printed("Deleted part " + path("raw_2027"))) << result.out;
    std::string text, error;
    ASSERT_TRUE(read_part_text(raw, text, error)) << error;
    EXPECT_FALSE(text.empty()) << "the live file";
    EXPECT_NE(text.find("last line of block"), std::string::npos);
}

} // namespace
