// The real measure binary in its check mode, and its argument handling.

#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

#ifndef MEASURE_BINARY
#error "MEASURE_BINARY must name the measure program"
#endif

namespace {

using MeasureRun = ProgramRun;

// Runs measure with `arguments` (already quoted for the shell), on an empty standard input.
MeasureRun run_measure(const TempFolder& dir, const std::string& arguments) {
    RunOptions options;
    options.input = "";
    // MEASURE_BINARY is joined to the quotes at compile time, so it has to be a string literal.
    // The quotes keep a program path with blanks one word, while the arguments are appended as
    // they are and split by the shell.
    return run_shell("'" MEASURE_BINARY "' " + arguments, options, dir.path());
}

// Makes a path one word for the shell. A single quote inside the path would end the quoting early,
// so the path must not contain one.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

TEST(CheckConfig, GoodFilePrintsWhatWasUnderstood) {
    TempFolder dir;
    // The first two lines end in CR LF and the last has no line end, so neither may show up in the
    // printed values.
    const std::string file = dir.write("good.cfg",
                                       "ENTRY_COMMON=\"Bench\" MIN_FREE_DISK_SPACE=\"/tmp;10\"\r\n"
                                       "ENTRY_CHANNEL=\"1\" NAME=\"ext 1\" UNIT=\"mV\" MAV=\"8\"\r\n"
                                       "ENTRY_PRINT=\"out\" FILENAME=\"o.txt\" VALUES_TO_FILE=\"av1:2;ma1\"");
    // The option follows the file here and comes before it in the next test; both orders must
    // work.
    const MeasureRun run = run_measure(dir, quoted(file) + " --check-config");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each search covers one whole report line with its indentation, so lines in between may
    // change without touching this test.
    EXPECT_NE(run.out.find("configuration file: \"" + file + "\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  title: \"Bench\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  path \"/tmp\" minimum 10 MB\n"), std::string::npos) << run.out;
    // ENTRY_CHANNEL="1" is an index counted from 0. The list is filled up to it, entries 0 and 1,
    // which makes 2 channels.
    EXPECT_NE(run.out.find("channels: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    name: \"ext 1\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("      av1:2  (actual value of channel 1)\n"), std::string::npos) << run.out;
    // The file says ma1 without a colon part; the -6 is what the loader stores for a channel value
    // in that case, and the report shows it.
    EXPECT_NE(run.out.find("      ma1:-6  (moving average of channel 1)\n"), std::string::npos) << run.out;
}

TEST(CheckConfig, BadFileGivesTheErrorTextAsOneLine) {
    TempFolder dir;
    const std::string file = dir.write("bad.cfg", "ENTRY_COMMON=\"x\"\n\nENTRY_FOO=\"1\"\n");
    const MeasureRun run = run_measure(dir, "--check-config " + quoted(file));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "OS error -1 for file " + file + ": Illegal entry keyword in line 3: ENTRY_FOO: \n");
}

TEST(CheckConfig, MissingFileFails) {
    TempFolder dir;
    // dir.file only forms a path, unlike dir.write, so nothing exists under this name.
    const MeasureRun run = run_measure(dir, quoted(dir.file("none.cfg")) + " --check-config");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "OS error 2 for file " + dir.file("none.cfg") + ":  The file could not be located.\n");
}

// One row of the argument table. An empty out_contains or err_contains checks nothing: find of an
// empty string returns 0, which is not npos.
struct ArgumentCase {
    const char* name;
    std::string arguments;
    int status;
    std::string out_contains;
    std::string err_contains;
};
// GoogleTest picks this overload by the argument type when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

// A doubtful line is warned about on stderr with its line; the report is
// still printed, and only --strict turns the warning into a failure.
TEST(CheckConfig, WarningsGoToStderrAndStrictFails) {
    TempFolder dir;
    const std::string file = dir.write("w.cfg",
                                       "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
                                       "JUMP_THRESHOLD=\"fifty\"\n");
    const std::string expected = file + ": line 2: warning: JUMP_THRESHOLD: \"fifty\" is not a number; it reads as 0\n";
    const MeasureRun lenient = run_measure(dir, quoted(file) + " --check-config");
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.err, expected);
    EXPECT_NE(lenient.out.find("jump_threshold: 0\n"), std::string::npos) << lenient.out;
    // Only the status differs from the lenient run; stderr must be the same to the byte.
    const MeasureRun strict = run_measure(dir, "--strict " + quoted(file) + " --check-config");
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, expected);
    // The same channel without the doubtful key: --strict alone must not fail a file that gives no
    // warning.
    const std::string clean = dir.write("c.cfg", "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n");
    EXPECT_EQ(run_measure(dir, quoted(clean) + " --check-config --strict").status, 0);
}

// The start of a stream logs the same lines at level 1: the message list
// (stdout headless) and the debug file show them.
TEST(CheckConfig, StreamStartLogsTheWarnings) {
    TempFolder dir;
    const std::string file = dir.write("w.cfg", "ENTRY_COMMON=\"t\" LOG_FILENAME=\"" + dir.file("debug.log") +
                                                    "\"\n"
                                                    "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
                                                    "ENTRY_PRINT=\"p\" CONDITION=\"9\"\n");
    // A real run instead of the check mode. --duration makes the program end by itself, so that
    // there is a status to test.
    const MeasureRun run =
        run_measure(dir, quoted(file) + " --headless --driver sim --duration 0.3 --debug-level-file 1");
    EXPECT_EQ(run.status, 0) << run.err;
    // Searched for rather than compared, so the logs may put other text before and after it.
    const std::string line = file + ": line 3: warning: CONDITION: condition 9 is not one of 1 to 6";
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(TempFolder::read_file(dir.file("debug.log")).find(line), std::string::npos);
}

class MeasureArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(MeasureArguments, GiveStatusAndText) {
    TempFolder dir;
    const MeasureRun run = run_measure(dir, GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_NE(run.out.find(GetParam().out_contains), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(GetParam().err_contains), std::string::npos) << run.err;
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. No row creates x.cfg: status 2 instead of the 1 of a failed load shows
// that the arguments are judged before the file is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureArguments,
    ::testing::Values(
        ArgumentCase{"Help", "--help", 0, "Usage: measure", ""},
        ArgumentCase{"ShortHelp", "-h", 0, "Usage: measure", ""},
        ArgumentCase{"ShortHelpHeadless", "--headless -h", 0, "Headless mode", ""},
        ArgumentCase{"CheckBesideARunOption", "x.cfg --check-config --headless", 2, "",
                     "unknown option '--headless' (--check-config takes only CONFIG and --strict)"},
        ArgumentCase{"HelpWinsOverEverything", "x.cfg --check-config --help", 0, "--check-config", ""},
        ArgumentCase{"UnknownOption", "x.cfg --check-config --frobnicate", 2, "", "unknown option '--frobnicate'"},
        ArgumentCase{"NoFileShowsTheDefaults", "--check-config", 0, "log_filename: \"c:\\Measrue.log\"", ""},
        ArgumentCase{"FirstNonOptionIsTheFile", "--check-config /nonexistent/a.cfg b.cfg", 1, "",
                     "OS error 2 for file /nonexistent/a.cfg:"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

} // namespace
