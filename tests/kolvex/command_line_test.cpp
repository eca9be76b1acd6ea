// The command line end to end: usage text, echo lines, defaults, exit status.

#include "kolvex_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

namespace {

// Runs the kolvex program in a fresh folder with hand-made arguments and compares everything it
// prints, and its exit status, with text known beforehand. The status is 1 for fewer than three
// arguments, 2 when the input cannot be opened and 0 in the other runs here. The usage text comes
// from a file, read in binary so that no byte is changed; the other expected texts start with the
// banner and go on with the echo of the arguments. The echo cases use an empty input file, so
// nothing stands between echo and summary.
std::string expected_usage() {
    std::ifstream in(std::string(KOLVEX_EXPECTED_DIR) + "/usage.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(KolvexUsage, TooFewArgumentsPrintTheUsageTextAndExitWithOne) {
    TempFolder dir;
    std::string usage = expected_usage();
    // A usage file that cannot be opened reads as an empty string; this count then fails and ends
    // the test before anything is compared with it.
    ASSERT_EQ(std::count(usage.begin(), usage.end(), '\n'), 63); // banner and 62 lines
    // None, one and two arguments all fall short: the jump thresholds, the third argument, are the
    // least a run needs.
    for (const auto& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"a.txt"}, std::vector<std::string>{"a.txt", "jJ"}}) {
        RunResult run = run_kolvex(dir.path(), arguments);
        EXPECT_EQ(run.output, usage) << arguments.size() << " arguments";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "");
    }
    // The last case asks for J, which opens a jump file in a full run, so this also shows that the
    // arguments are counted before any file is made.
    EXPECT_TRUE(dir.names().empty());
}

TEST(KolvexSummary, ExactTextOfOneExaminedLine) {
    // Three arguments: max line -1, so reading ends after the first examined line.
    TempFolder dir;
    // The first line begins with a letter and is therefore examined, which ends the reading. The
    // steps 0, 1, 3 would stay below the threshold 5 anyway, so only the line count of 1 tells
    // that the other two lines were not read.
    dir.write("d.txt", "abc\n1\t2\n3\n");
    RunResult run = run_kolvex(dir.path(), {"d.txt", "j", "5"});
    // Spelled out instead of built with summary_text, so that widths, decimals and line ends are
    // pinned independently of that helper. Echo lines end in a bare line feed, summary lines in CR
    // LF, and the last one has no line end.
    EXPECT_EQ(run.output, banner +
                              "channel 0 has jump threshold 5\n"
                              "\n"
                              "jumping   lines:\t        0\t--> rate per line:\t   0.000000000\r\n"
                              "extracted lines:\t        0\t--> rate per line:\t         0.000\r\n"
                              "zero-crossings :\t        0\t--> rate per line:\t         0.000\r\n"
                              "frequency OK ??:\t        0\t--> rate per line:\t         0.000\r\n"
                              "periods w overf:\t        0\t                          \r\n"
                              "overflows  for each channel:\t0\t\r\n"
                              "underflows for each channel:\t0\t\r\n"
                              "number of lines:\t        1\t                              ");
    EXPECT_EQ(run.status, 0);
}

struct EchoCase {
    // Becomes part of the GoogleTest name, so it has to be unique within the table and made of
    // letters and digits only.
    const char* name;
    std::vector<std::string> arguments; // after the file name
    std::string echo;                   // what follows the banner
    Summary summary;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EchoCase& c, std::ostream* out) {
    *out << c.name;
}

class KolvexEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(KolvexEcho, PrintsWhatWasUnderstood) {
    const EchoCase& c = GetParam();
    TempFolder dir;
    // The file must exist, or the run would stop with an open error and status 2 before the
    // summary.
    dir.write("d.txt", "");
    std::vector<std::string> arguments{"d.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = run_kolvex(dir.path(), arguments);
    EXPECT_EQ(run.output, banner + c.echo + summary_text(c.summary));
    EXPECT_EQ(run.status, 0);
}

// Matches many_values: channel i has threshold i + 1, so a count of 2 gives thresholds 1 and 2 for
// channels 0 and 1.
std::string thresholds_echo(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "channel " + std::to_string(i) + " has jump threshold " + std::to_string(i + 1) + "\n";
    return text;
}

// A count of 3 gives "1_2_3_". The underscore at the end leaves an empty field, which is skipped
// and adds no value.
std::string many_values(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i + 1) + "_";
    return text;
}

// Numbers are read as far as they make sense: "abc" and "inf" give 0, " -7x" gives -7, "0x10"
// stops at the x and gives 0, "1e" gives 1, and 1e999 overflows to inf. Echoed values keep six
// significant digits, so 1234567.891 shows as 1.23457e+06. A range of one field sets the first
// line and leaves the last at 0; a fourth range field is not echoed. Arguments after the interval
// are ignored. Of 53 jump values 50 are used and the other 3 reported.
INSTANTIATE_TEST_SUITE_P(
    Arguments, KolvexEcho,
    ::testing::Values(EchoCase{"EmptyFile", {"x", "1"}, "channel 0 has jump threshold 1\n", {}},
                      EchoCase{"EmptyFieldsAreSkipped",
                               {"x", "_100__200_"},
                               "channel 0 has jump threshold 100\nchannel 1 has jump threshold 200\n",
                               {}},
                      EchoCase{"LoneUnderscoreGivesNoThreshold", {"x", "_"}, "", {}},
                      EchoCase{"LenientNumbers",
                               {"x", "abc_+1.5e3_ -7x_1e999_0x10_inf_.5_1e_1234567.891"},
                               "channel 0 has jump threshold 0\nchannel 1 has jump threshold 1500\n"
                               "channel 2 has jump threshold -7\nchannel 3 has jump threshold inf\n"
                               "channel 4 has jump threshold 0\nchannel 5 has jump threshold 0\n"
                               "channel 6 has jump threshold 0.5\nchannel 7 has jump threshold 1\n"
                               "channel 8 has jump threshold 1.23457e+06\n",
                               {}},
                      EchoCase{"ExtractString",
                               {"x", "1", "two words"},
                               "channel 0 has jump threshold 1\nextracting lines containing: two words\n",
                               {}},
                      EchoCase{"EmptyExtractString",
                               {"x", "1", ""},
                               "channel 0 has jump threshold 1\nextracting lines containing: \n",
                               {}},
                      EchoCase{"LineRangeOfOneField",
                               {"x", "1", "s", "10"},
                               "channel 0 has jump threshold 1\nextracting lines containing: s\n"
                               "extracting lines from number 10 to 0, step 1\n",
                               {}},
                      EchoCase{"LineRangeWithStep",
                               {"x", "1", "s", "1_500_7"},
                               "channel 0 has jump threshold 1\nextracting lines containing: s\n"
                               "extracting lines from number 1 to 500, step 7\n",
                               {}},
                      EchoCase{"LineRangeBeyond32Bits",
                               {"x", "1", "s", "-3_99999999999_-2_5"},
                               "channel 0 has jump threshold 1\nextracting lines containing: s\n"
                               "extracting lines from number -3 to 99999999999, step -2\n",
                               {}},
                      EchoCase{"FrequencyParsAreEchoedWithTheInterval",
                               {"x", "1", "s", "1_9", "2_100", "1000"},
                               "channel 0 has jump threshold 1\nextracting lines containing: s\n"
                               "extracting lines from number 1 to 9, step 1\n"
                               "calculate frequency using channel 2 with 100 data points  and interval 1000\n",
                               {}},
                      EchoCase{"IntervalNotANumber",
                               {"x", "1", "s", "1_9", "_", "abc", "ignored", "too"},
                               "channel 0 has jump threshold 1\nextracting lines containing: s\n"
                               "extracting lines from number 1 to 9, step 1\n"
                               "calculate frequency using channel 0 with 0 data points  and interval 0\n",
                               {}},
                      EchoCase{
                          "MoreThanFiftyJumpValues",
                          {"x", many_values(53)},
                          thresholds_echo(50) + "only the first 50 jump values are used: the other 3 are ignored\n",
                          {}}),
    [](const ::testing::TestParamInfo<EchoCase>& param_info) { return std::string(param_info.param.name); });

// The thresholds are echoed before the input is opened, and no summary follows the error. Error 2
// is the system's number for a missing file; the exit status only happens to be the same, as the
// directory case below shows with error 21.
TEST(KolvexInput, MissingFileIsReportedAndExitsWithTwo) {
    TempFolder dir;
    RunResult run = run_kolvex(dir.path(), {"missing.txt", "jJEFL", "1"});
    EXPECT_EQ(run.output, banner + "channel 0 has jump threshold 1\nError 2 when opening file missing.txt\n");
    EXPECT_EQ(run.status, 2);
    // J, E, F and L each ask for an output file, but the run ends before any of them is opened.
    EXPECT_TRUE(dir.names().empty()) << "no output file is made";
}

// Linux lets a directory be opened for reading and fails only when it is read, so a successful
// open alone does not prove a usable input. It still has to be reported as an open error, with
// status 2.
TEST(KolvexInput, DirectoryIsNoInputFile) {
    TempFolder dir;
    ::mkdir(dir.file("sub.txt").c_str(), 0755);
    RunResult run = run_kolvex(dir.path(), {"sub.txt", "j", "1"});
    EXPECT_EQ(run.output, banner + "channel 0 has jump threshold 1\nError 21 when opening file sub.txt\n");
    EXPECT_EQ(run.status, 2);
}

} // namespace
