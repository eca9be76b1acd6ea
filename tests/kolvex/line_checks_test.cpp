// The line checks end to end: first-character test, jumps and their marks,
// over/underflows, missing fields, extraction, line range and headlines.

#include "kolvex_run.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <ostream>

namespace {

// Runs kolvex on small inputs written as d.txt and compares console text, summary, exit status and
// the full set of files left in the folder. Each case is a row in one of the tables, and
// check_case carries it out. Lines are first tested by their first character; those that pass are
// examined for jumps, over- and underflows, the search string and the line range. Lower-case
// actions report to the screen, where lines end in a line feed, and capitals to files, where they
// end in CR LF. The helpers build both forms of the expected text.
struct OutputFile {
    std::string name;
    std::string bytes;
};

// One run with everything it should leave behind. The input is a std::string because some cases
// contain zero bytes, which a C string would cut short.
struct LineCase {
    const char* name;
    std::string input;                  // the file d.txt
    std::vector<std::string> arguments; // after the file name
    std::string output;                 // everything after the banner, summary excluded
    Summary summary;
    // Left empty, it demands that the run makes no file at all, as for cases with lower-case
    // actions only.
    std::vector<OutputFile> files; // every file the run leaves besides d.txt
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

// Carries out one case in a folder of its own. The checks are EXPECTs, so a wrong console text
// does not hide a wrong file.
void check_case(const LineCase& c) {
    TempFolder dir;
    dir.write("d.txt", c.input);
    std::vector<std::string> arguments{"d.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = run_kolvex(dir.path(), arguments);
    EXPECT_EQ(run.output, banner + c.output + summary_text(c.summary));
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected_names{"d.txt"};
    for (const OutputFile& file : c.files) {
        expected_names.push_back(file.name);
        EXPECT_EQ(dir.read(file.name), file.bytes) << file.name;
    }
    // The cases list files in no particular order, while the folder listing is compared element by
    // element, so the expected names are put in ascending order first.
    std::sort(expected_names.begin(), expected_names.end());
    // Comparing the whole list also catches a file that no case asked for, which the loop above
    // could not notice.
    EXPECT_EQ(dir.names(), expected_names);
}

// One fixture serves all the tables below; the prefix of each table keeps their test names apart.
class KolvexLines : public ::testing::TestWithParam<LineCase> {};
TEST_P(KolvexLines, ConsoleAndFiles) {
    check_case(GetParam());
}

std::string name_of(const ::testing::TestParamInfo<LineCase>& info) {
    return info.param.name;
}

// Goes with the arguments "1", "x", "1_10". A case that changes one of these has to spell out its
// own echo.
const std::string echo_1_10 =
    "channel 0 has jump threshold 1\nextracting lines containing: x\n"
    "extracting lines from number 1 to 10, step 1\n";
// One line read, nothing found, one channel with no over- or underflow. It fits rejected lines as
// well, because they are counted too.
const Summary one_line{1, 0, 0, 0, 0, 0, {0}, {0}};

// The code is that of a signed char, so byte 0xe9 appears as 233 - 256 = -23. An empty line has
// code 0, the same as a line that begins with a zero byte; only the text after the colon tells
// them apart.
std::string first_character(int line, int code, const std::string& text) {
    return "The first character of line " + std::to_string(line) + " has code " + std::to_string(code) +
           " (not alphanumeric). The line is: " + text + "\n";
}

// A minus sign counts as the start of data only with a digit right behind it, so "-.5" and "--5"
// are rejected. From -5 to -32767 the jump is -32762, and -32767 itself is counted as an
// underflow. The carriage return of a CR LF end is not part of the line, which makes "\r\n" an
// empty line. The zero-byte case gives the string lengths 6 and 5 explicitly, since the
// constructor would otherwise stop at the first zero. A last line without a line feed is handled
// like the others.
INSTANTIATE_TEST_SUITE_P(
    FirstCharacter, KolvexLines,
    ::testing::Values(
        // A row whose first sample is negative is a data line; every other
        // line that begins with a minus sign is not.
        LineCase{"MinusAndDigitIsExamined",
                 "-5\n-32767\t1\n",
                 {"j", "1", "x", "1_10"},
                 echo_1_10 + "line\t2\tchannel\t0\tjumps by\t-32762\tover/underflow\tcomplete line:\t-32767\t1\n",
                 {2, 1, 0, 0, 0, 0, {0}, {1}},
                 {}},
        LineCase{"MinusWithoutDigit",
                 "-x\n-\n- 5\n-.5\n--5\n",
                 {"j", "1", "x", "1_10"},
                 echo_1_10 + first_character(1, 45, "-x") + first_character(2, 45, "-") +
                     first_character(3, 45, "- 5") + first_character(4, 45, "-.5") + first_character(5, 45, "--5"),
                 {5, 0, 0, 0, 0, 0, {0}, {0}},
                 {}},
        LineCase{"Blank", " 5\n", {"j", "1", "x", "1_10"}, echo_1_10 + first_character(1, 32, " 5"), one_line, {}},
        LineCase{"Tab", "\t5\n", {"j", "1", "x", "1_10"}, echo_1_10 + first_character(1, 9, "\t5"), one_line, {}},
        LineCase{"EmptyLine", "\n", {"j", "1", "x", "1_10"}, echo_1_10 + first_character(1, 0, ""), one_line, {}},
        LineCase{
            "EmptyLineOfCrLf", "\r\n", {"j", "1", "x", "1_10"}, echo_1_10 + first_character(1, 0, ""), one_line, {}},
        LineCase{"HighByteIsNoLetter",
                 "\xe9t\xe9\n",
                 {"j", "1", "x", "1_10"},
                 echo_1_10 + first_character(1, -23, "\xe9t\xe9"),
                 one_line,
                 {}},
        LineCase{"ZeroByteIsPartOfTheLine",
                 std::string("\0ab\0c\n", 6),
                 {"j", "1", "x", "1_10"},
                 echo_1_10 + first_character(1, 0, std::string("\0ab\0c", 5)),
                 one_line,
                 {}},
        LineCase{"LetterIsExamined", "Z\n", {"j", "1", "x", "1_10"}, echo_1_10, one_line, {}},
        LineCase{"LastLineWithoutLineFeed",
                 "1\n-x",
                 {"j", "1", "x", "1_10"},
                 echo_1_10 + first_character(2, 45, "-x"),
                 {2, 0, 0, 0, 0, 0, {0}, {0}},
                 {}},
        LineCase{"NegativeLastLineWithoutLineFeed",
                 "1\n-2",
                 {"j", "1", "x", "1_10"},
                 echo_1_10 + "line\t2\tchannel\t0\tjumps by\t-3\t\tcomplete line:\t-2\n",
                 {2, 1, 0, 0, 0, 0, {0}, {0}},
                 {}}),
    name_of);

// Two channels with different thresholds, so that a mix-up of the columns would change which jumps
// are reported.
const std::string echo_jumps =
    "channel 0 has jump threshold 100\nchannel 1 has jump threshold 1000\n"
    "extracting lines containing: x\nextracting lines from number 1 to 1000, step 1\n";
// The heading lists the thresholds, each followed by a tab. It is written once per run, before any
// report.
const std::string jump_file_head =
    "100\t1000\t\t <--- these are the thresholds for each channel to report jumps in file d.txt, min line=1, max "
    "line=1000\r\n";

// Every kind of line in one file: rejected first characters, CR LF, two tabs
// in a row, over- and underflows with and without the mark, a missing column.
const std::string mixed_input = "5\t20000\n-x\t7\n 4\n\t4\n\n\xe9x\n105.9\t32767\r\na\t\tb\n32767.5\t-32767\n7";
const std::string mixed_reports[] = {
    "line\t7\tchannel\t1\tjumps by\t12767\tover/underflow\tcomplete line:\t105.9\t32767\n",
    "line\t8\tchannel\t0\tjumps by\t-105.9\t\tcomplete line:\ta\t\tb\n",
    "line\t8\tchannel\t1\tjumps by\t-32767\t\tcomplete line:\ta\t\tb\n",
    "line\t9\tchannel\t0\tjumps by\t32767.5\tover/underflow\tcomplete line:\t32767.5\t-32767\n",
    "line\t9\tchannel\t1\tjumps by\t-32767\tover/underflow\tcomplete line:\t32767.5\t-32767\n",
    "line\t10\tchannel\t0\tjumps by\t-32760.5\t\tcomplete line:\t7\n",
    "line\t10\tchannel\t1\tjumps by\t32767\t\tcomplete line:\t7\n",
};
const Summary mixed_summary{10, 7, 0, 0, 0, 0, {0, 1}, {0, 1}};

std::string mixed_console(bool with_reports) {
    std::string reports_of_8_to_10;
    for (int i = 1; i < 7; ++i)
        reports_of_8_to_10 += mixed_reports[i];
    return echo_jumps + "opened jumping   file d_jump_100_1000.txt\n" + first_character(2, 45, "-x\t7") +
           first_character(3, 32, " 4") + first_character(4, 9, "\t4") + first_character(5, 0, "") +
           first_character(6, -23, "\xe9x") + (with_reports ? mixed_reports[0] + reports_of_8_to_10 : "");
}

// Derives the file from the screen reports, so both are held to the same text and differ only in
// heading and line ends.
std::string mixed_jump_file() {
    std::string text = jump_file_head;
    for (const std::string& report : mixed_reports) {
        // Copies all but the last character, which relies on each report ending in exactly one
        // line feed.
        text.append(report, 0, report.size() - 1);
        text += "\r\n";
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, KolvexLines,
    ::testing::Values(LineCase{"MixedLinesToScreenAndFile",
                               mixed_input,
                               {"jJ", "100_1000", "x", "1_1000"},
                               mixed_console(true),
                               mixed_summary,
                               {{"d_jump_100_1000.txt", mixed_jump_file()}}},
                      LineCase{"MixedLinesToFileOnly",
                               mixed_input,
                               {"J", "100_1000", "x", "1_1000"},
                               mixed_console(false),
                               mixed_summary,
                               {{"d_jump_100_1000.txt", mixed_jump_file()}}},
                      LineCase{"TruncatedMagnitudeEqualToThresholdIsNoJump",
                               "0\n100.9\n200.9\n",
                               {"j", "100", "x", "1_10"},
                               "channel 0 has jump threshold 100\nextracting lines containing: x\n"
                               "extracting lines from number 1 to 10, step 1\n",
                               {3, 0, 0, 0, 0, 0, {0}, {0}},
                               {}},
                      LineCase{"FractionalThreshold",
                               "0\n100.9\n",
                               {"j", "99.5", "x", "1_10"},
                               "channel 0 has jump threshold 99.5\nextracting lines containing: x\n"
                               "extracting lines from number 1 to 10, step 1\n"
                               "line\t2\tchannel\t0\tjumps by\t100.9\t\tcomplete line:\t100.9\n",
                               {2, 1, 0, 0, 0, 0, {0}, {0}},
                               {}},
                      LineCase{"FirstLineNeverJumps", "50000\n", {"j", "1", "x", "1_10"}, echo_1_10, one_line, {}},
                      LineCase{"FirstExaminedLineIsComparedWithZero",
                               "100\n200\n300\n400\n450\n",
                               {"j", "120", "x", "5_10"},
                               "channel 0 has jump threshold 120\nextracting lines containing: x\n"
                               "extracting lines from number 5 to 10, step 1\n"
                               "line\t5\tchannel\t0\tjumps by\t450\t\tcomplete line:\t450\n",
                               {5, 1, 0, 0, 0, 0, {0}, {0}},
                               {}},
                      LineCase{"NoColumnsExaminedWithoutJOrF",
                               "1\n32767\n7\t-32767\n",
                               {"eE", "1_1", "32767", "1_10"},
                               "channel 0 has jump threshold 1\nchannel 1 has jump threshold 1\n"
                               "extracting lines containing: 32767\nextracting lines from number 1 to 10, step 1\n"
                               "opened extract   file d_extr.txt\n32767\n7\t-32767\n",
                               {3, 0, 2, 0, 0, 0, {0, 0}, {0, 0}},
                               {{"d_extr.txt", "32767\t2\r\n7\t-32767\t3\r\n"}}},
                      LineCase{"NegativeThresholdReportsEveryLine",
                               "3\n3\n",
                               {"j", "-1", "x", "1_10"},
                               "channel 0 has jump threshold -1\nextracting lines containing: x\n"
                               "extracting lines from number 1 to 10, step 1\n"
                               "line\t2\tchannel\t0\tjumps by\t0\t\tcomplete line:\t3\n",
                               {2, 1, 0, 0, 0, 0, {0}, {0}},
                               {}},
                      LineCase{"HugeDifferenceIsAJump",
                               "1\n1e300\n",
                               {"j", "1000", "x", "1_10"},
                               "channel 0 has jump threshold 1000\nextracting lines containing: x\n"
                               "extracting lines from number 1 to 10, step 1\n"
                               "line\t2\tchannel\t0\tjumps by\t1e+300\t\tcomplete line:\t1e300\n",
                               {2, 1, 0, 0, 0, 0, {0}, {0}},
                               {}},
                      LineCase{"ExactlyThreeArgumentsEndAfterTheFirstExaminedLine",
                               "-x\n\n7\n8\n",
                               {"j", "1"},
                               "channel 0 has jump threshold 1\n" + first_character(1, 45, "-x") +
                                   first_character(2, 0, "") +
                                   "line\t3\tchannel\t0\tjumps by\t7\t\tcomplete line:\t7\n",
                               {3, 1, 0, 0, 0, 0, {0}, {0}},
                               {}}),
    name_of);

// The cases that use this pass "_" for the thresholds, which gives none, so the echo has no
// channel lines and the summary no counts per channel.
const std::string echo_alpha = "extracting lines containing: alpha\nextracting lines from number 1 to 100, step 1\n";

// The file adds a tab and the line number to each extracted line; the screen shows the line alone.
// "-alpha" contains the string but fails the first-character test, so it is reported and not
// extracted. It still counts as a line, which is why "alphabet" is number 4. An empty search
// string matches whatever was examined, but it does not bring back the rejected " b".
INSTANTIATE_TEST_SUITE_P(
    Extraction, KolvexLines,
    ::testing::Values(
        LineCase{"ToScreenAndFile",
                 "alpha 1\nbeta 2\n-alpha\nalphabet\n",
                 {"eE", "_", "alpha", "1_100"},
                 echo_alpha + "opened extract   file d_extr.txt\nalpha 1\n" + first_character(3, 45, "-alpha") +
                     "alphabet\n",
                 {4, 0, 2, 0, 0, 0, {}, {}},
                 {{"d_extr.txt", "alpha 1\t1\r\nalphabet\t4\r\n"}}},
        LineCase{"CaseMatters", "Alpha\n", {"e", "_", "alpha", "1_100"}, echo_alpha, {1, 0, 0, 0, 0, 0, {}, {}}, {}},
        LineCase{"EmptyStringMatchesEveryExaminedLine",
                 "a\n b\nc\n",
                 {"e", "_", "", "1_100"},
                 "extracting lines containing: \nextracting lines from number 1 to 100, step 1\na\n" +
                     first_character(2, 32, " b") + "c\n",
                 {3, 0, 2, 0, 0, 0, {}, {}},
                 {}}),
    name_of);

// Both ends are included. When from - 1 lines precede it, each line's text is its own number, so
// the expected output shows directly which lines were copied.
std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += std::to_string(i) + "\n";
    return text;
}

// Fits only runs with L, because it ends with the message about the opened file; the cases with l
// alone write out their echo without it.
std::string range_echo(const std::string& range_text, const std::string& file) {
    return "extracting lines containing: x\nextracting lines from number " + range_text + "\nopened lines     file " +
           file + "\n";
}

// The values are passed as finished text, since each case has its own first and last line, step
// and number of headlines.
std::string lines_head(const std::string& values) {
    return "Copied lines: file=d.txt, " + values + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    LineRange, KolvexLines,
    ::testing::Values(
        LineCase{"StepTenWithThreeHeadlines",
                 "h1\nh2\nh3\n" + numbered_lines(4, 30),
                 {"lL", "_", "x", "1_1000000_10_3"},
                 range_echo("1 to 1000000, step 10", "d_lines_1_1000000_10.txt") + "h1\nh2\nh3\n4\n14\n24\n",
                 {30, 0, 0, 0, 0, 0, {}, {}},
                 {{"d_lines_1_1000000_10.txt", lines_head("min line=1, max line=1000000, step=10, headlines=3") +
                                                   "h1\r\nh2\r\nh3\r\n4\r\n14\r\n24\r\n"}}},
        LineCase{"StepOneCopiesExaminedHeadlinesTwice",
                 "h1\nh2\nh3\n4\n5\n",
                 {"lL", "_", "x", "1_1000000_1_3"},
                 range_echo("1 to 1000000, step 1", "d_lines_1_1000000_1.txt") + "h1\nh1\nh2\nh2\nh3\nh3\n4\n5\n",
                 {5, 0, 0, 0, 0, 0, {}, {}},
                 {{"d_lines_1_1000000_1.txt", lines_head("min line=1, max line=1000000, step=1, headlines=3") +
                                                  "h1\r\nh1\r\nh2\r\nh2\r\nh3\r\nh3\r\n4\r\n5\r\n"}}},
        LineCase{"MinLinePastTheHeadlines",
                 "h1\nh2\nh3\n4\n5\n6\n",
                 {"l", "_", "x", "5_1000000_1_3"},
                 "extracting lines containing: x\nextracting lines from number 5 to 1000000, step 1\n"
                 "h1\nh2\nh3\n5\n6\n",
                 {6, 0, 0, 0, 0, 0, {}, {}},
                 {}},
        LineCase{"HeadlinesAreCopiedWhateverTheyBeginWith",
                 "-x\n\n3\n",
                 {"l", "_", "x", "1_100_1_2"},
                 "extracting lines containing: x\nextracting lines from number 1 to 100, step 1\n-x\n" +
                     first_character(1, 45, "-x") + "\n" + first_character(2, 0, "") + "3\n",
                 {3, 0, 0, 0, 0, 0, {}, {}},
                 {}},
        LineCase{"NegativeStep",
                 numbered_lines(1, 5),
                 {"l", "_", "x", "1_100_-2"},
                 "extracting lines containing: x\nextracting lines from number 1 to 100, step -2\n1\n3\n5\n",
                 {5, 0, 0, 0, 0, 0, {}, {}},
                 {}},
        LineCase{"OneFieldReadsToTheMinLineAndEndsThere",
                 numbered_lines(1, 12),
                 {"lL", "_", "x", "10"},
                 range_echo("10 to 0, step 1", "d_lines_10_0_1.txt") + "10\n",
                 {10, 0, 0, 0, 0, 0, {}, {}},
                 {{"d_lines_10_0_1.txt", lines_head("min line=10, max line=0, step=1, headlines=0") + "10\r\n"}}},
        LineCase{
            "StepZeroEndsTheRunWithAGeneralException",
            "h\n5\n6\n",
            {"lL", "_", "x", "1_100_0_1"},
            range_echo("1 to 100, step 0", "d_lines_1_100_0.txt") + "h\n\r\nGeneral Exception working up line 1, h\r\n",
            {1, 0, 0, 0, 0, 0, {}, {}},
            {{"d_lines_1_100_0.txt", lines_head("min line=1, max line=100, step=0, headlines=1") + "h\r\n"}}},
        LineCase{"StepZeroDoesNoHarmWithoutL",
                 "h\n5\n",
                 {"e", "_", "", "1_100_0"},
                 "extracting lines containing: \nextracting lines from number 1 to 100, step 0\nh\n5\n",
                 {2, 0, 2, 0, 0, 0, {}, {}},
                 {}}),
    name_of);

} // namespace
