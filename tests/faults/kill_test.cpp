// kill -9 at several moments of a stream: what is on disk is the unit's
// samples from the first on, once each and in order, readable by kolvex to
// its last line, with at most one partial line at the very end.
#include "tests/faults/scenario_fixture.h"

#include <sys/stat.h>

namespace {

using KillNine = FaultScenario;

long long size_of(const std::string& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

struct Case {
    const char* name;
    std::string sim;
    int interval_us;
    const char* max_size; // RAW_DATA_MAX_SIZE, "" for none
    double kill_after_s;
    long long kill_at_size; // kill as soon as the raw data file has this many bytes (0: by time only)
    long kill_in_write;     // the shim kills measure halfway through this write of the raw data file (0: none)
};

TEST_F(KillNine, WhatIsOnDiskStaysReadable) {
    const std::vector<Case> cases = {
        {"right after the start", "", 100, "", 0.05, 0, 0},
        {"mid-stream in real time", "", 100, "", 0.75, 0, 0},
        {"while moving files aside", "", 100, "3000", 0.45, 0, 0},
        // 100000 rows a block: the file is written in pieces within a block.
        {"within a large block", "fast; samples=3000000", 1, "", 10, 3'000'000, 0},
        {"while rotating large blocks", "fast; samples=3000000", 1, "1500000", 10, 1, 0},
        {"halfway through the first write", "", 100, "", 10, 0, 1},
        {"halfway through the fifth write", "", 100, "", 10, 0, 5},
        {"halfway through a large write", "fast; samples=3000000", 1, "", 10, 0, 4},
    };
    int kills = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string case_folder = path("case" + std::to_string(i));
        std::filesystem::create_directories(case_folder);
        const std::string raw = case_folder + "/raw.txt";
        std::vector<std::string> arguments = counter_stream(c.sim, raw, 30, c.interval_us);
        if (*c.max_size) {
            arguments.insert(arguments.begin(), write_file("kill" + std::to_string(i) + ".cfg",
                                                           std::string("ENTRY_COMMON=\"kill\" RAW_DATA_MAX_SIZE=\"") +
                                                               c.max_size + "\"\n"));
        }
        KillPlan plan;
        plan.after_s = c.kill_after_s;
        if (c.kill_at_size > 0) {
            plan.ready = [raw, c] {
                const long long total = size_of(raw);
                std::size_t parts = moved_aside_parts(raw).size();
                return *c.max_size ? parts >= 1 && total > 100000 : total >= c.kill_at_size;
            };
        }
        std::map<std::string, std::string> environment;
        if (c.kill_in_write > 0) {
            environment = inject("write", raw, c.kill_in_write);
            environment["FAULT_INJECT_KILL"] = "1";
        }
        ProgramRun result = run_measure(arguments, environment, plan);
        ASSERT_TRUE(result.killed || result.status == 128 + 9) << "measure ended by itself: " << result.out;
        ++kills;
        EXPECT_EQ(result.status, 128 + 9);
        if (!std::filesystem::exists(raw) && moved_aside_parts(raw).empty()) {
            EXPECT_LT(c.kill_after_s, 0.2) << "no raw data file although the stream ran";
            continue;
        }
        RowSequenceResult rows = check_on_disk(raw, counter_options(c.sim, c.interval_us));
        EXPECT_TRUE(rows.ok) << rows.error;
        if (c.kill_in_write > 0) {
            EXPECT_TRUE(rows.partial_last_line) << "a torn write leaves a partial line";
        }
        if (c.kill_after_s > 0.5 && c.kill_in_write == 0) {
            EXPECT_GT(rows.rows, 1000u);
        }
        if (*c.max_size) {
            EXPECT_GE(moved_aside_parts(raw).size(), 1u);
        }
    }
    RecordProperty("kills", kills);
}

// A stream that continues a file left by a killed one: the killed stream's
// last line may lack its line end; the new rows must begin on a line of
// their own, so that the old partial line stays the only damaged one.
TEST_F(KillNine, ANewStreamAfterAKillBeginsOnANewLine) {
    const std::string raw = path("raw.txt");
    const std::string sim = "fast; samples=3000000";
    std::map<std::string, std::string> crash = inject("write", raw, 3);
    crash["FAULT_INJECT_KILL"] = "1"; // halfway through the third write
    ProgramRun killed = run_measure(counter_stream(sim, raw, 30, 1), crash);
    ASSERT_EQ(killed.status, 128 + 9);
    const std::string before = read_file(raw);
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before.back(), '\n') << "the crash should have cut a line";

    ProgramRun again = run_measure(counter_stream("fast; samples=2000", raw, 0.5, 100));
    ASSERT_EQ(again.status, 0) << again.out;
    const std::string after = read_file(raw);
    ASSERT_EQ(after.substr(0, before.size()), before) << "the old content stays";
    const std::string added = after.substr(before.size());
    const bool old_line_ended = before.back() == '\n';
    const std::string new_stream = old_line_ended ? added : added.substr(std::min<std::size_t>(2, added.size()));
    if (!old_line_ended) {
        EXPECT_EQ(added.substr(0, 2), "\r\n") << "the new stream's first row is glued to the killed stream's last line";
    }
    RowSequenceChecker second(counter_options("fast; samples=2000", 100));
    EXPECT_TRUE(second.feed_text(new_stream, true, "the second stream")) << second.error();
    EXPECT_EQ(second.rows(), 2000u);
}

// The same for every file a run appends to, from files left cut (the state
// a kill inside a write leaves): the cut line is ended, also when the cut
// fell between "\r" and "\n", and the new run's first line starts on its own.
TEST_F(KillNine, EveryAppendedFileStartsOnANewLineAfterACut) {
    struct Cut {
        const char* name;
        std::string tail;   // what the killed run left at the file's end
        std::string ending; // what must follow it
    };
    const std::vector<Cut> cuts = {
        {"inside a line", "12\t34", "\r\n"},
        {"between CR and LF", "12\t34\r", "\n"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::string tag = cut.ending.size() == 2 ? "inside" : "crlf";
        const std::string raw = path(tag + "_raw.txt"), out = path(tag + "_out.txt"), debug = path(tag + "_debug.log");
        const std::string before = "first\r\n" + cut.tail;
        for (const std::string& file : {raw, out, debug})
            write_file(std::filesystem::path(file).filename().string(), before);
        const std::string config =
            write_file(tag + ".cfg", "ENTRY_COMMON=\"cut\"\nENTRY_PRINT=\"rows\" FILENAME=\"" + out +
                                         "\" CONDITION=\"1;0\" PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1\"\n");
        std::vector<std::string> arguments = counter_stream("fast; samples=1000", raw, 0.3);
        arguments.insert(arguments.begin(), config);
        for (const std::string& option :
             {std::string("--debug-file"), debug, std::string("--debug-level-file"), std::string("1")}) {
            arguments.push_back(option);
        }
        ProgramRun result = run_measure(arguments);
        ASSERT_EQ(result.status, 0) << result.out;
        for (const std::string& file : {raw, out, debug}) {
            const std::string after = read_file(file);
            ASSERT_GT(after.size(), before.size() + cut.ending.size()) << file;
            EXPECT_EQ(after.substr(0, before.size() + cut.ending.size()), before + cut.ending) << file;
            const char next = after[before.size() + cut.ending.size()];
            EXPECT_TRUE(next != '\r' && next != '\n') << file << ": an empty line after the cut";
        }
    }
}

} // namespace
