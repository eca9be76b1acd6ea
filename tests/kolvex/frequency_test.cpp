// The frequency check end to end: the moving average, crossings, records,
// bounds, overflows in a period and the frequency file.

#include "kolvex_run.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <ostream>

namespace {

// Column 0 numbers the lines (so that every line is examined), column 1 is the signal.
std::string two_columns(const std::vector<int>& signal) {
    std::string text;
    for (std::size_t i = 0; i < signal.size(); ++i)
        text += std::to_string(i + 1) + "\t" + std::to_string(signal[i]) + "\n";
    return text;
}

const std::string echo_prefix =
    "channel 0 has jump threshold 1e+09\nchannel 1 has jump threshold 1e+09\n"
    "extracting lines containing: x\nextracting lines from number 1 to 1000, step 1\n";

TEST(KolvexFrequency, AverageCrossingsOverflowsAndTheFrequencyFile) {
    // Window 4: the first mean is -1 at line 4, then -0.5, then 0 at line 6:
    // a mean of exactly 0 after a negative one is a crossing. The second
    // period holds four underflows and two overflows.
    TempFolder dir;
    dir.write("d.txt", two_columns({-1, -1, -1, -1, 1, 1, 1, 1, -32767, -32767, -32767, -32767, 32767, 32767}));
    RunResult run = run_kolvex(dir.path(), {"d.txt", "fF", "1e9_1e9", "x", "1_1000", "1_4_45_55", "1000"});
    const std::string records =
        "4\t0.005000\t-0.000000\t0\tfrequency out of range\n"
        "12\t0.013000\t125.000000\t6\tfrequency out of range\n";
    EXPECT_EQ(run.output, banner + echo_prefix +
                              "calculate frequency using channel 1 with 4 data points  and interval 1000\n"
                              "opened frequency file d_frequ_4.txt\n" +
                              records + summary_text({14, 0, 0, 2, 2, 1, {0, 2}, {0, 4}}));
    EXPECT_EQ(dir.read("d_frequ_4.txt"),
              "Frequencies for channel 1, averaging over 4 data points, interval=1000, min f=45, max f=55, "
              "file=d.txt, min line=1, max line=1000\r\n"
              "line number \ttime \tfrequency \tover/underflow \tremarks\r\n"
              "4\t0.005000\t-0.000000\t0\tfrequency out of range\r\n"
              "12\t0.013000\t125.000000\t6\tfrequency out of range\r\n");
    EXPECT_EQ(run.status, 0);
}

struct BoundsCase {
    const char* name;
    std::string frequency_pars;
    std::string interval;
    std::string interval_echo;
    std::string second_record;
    int64_t out_of_range;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BoundsCase& c, std::ostream* out) {
    *out << c.name;
}

class KolvexFrequencyBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(KolvexFrequencyBounds, SecondCrossing) {
    // Window 1 (the record names the line itself); crossings at lines 3 and 7.
    // 15625 us per line: the period of four lines is exactly 1/16 s.
    const BoundsCase& c = GetParam();
    TempFolder dir;
    dir.write("d.txt", two_columns({-1, -1, 1, 1, -1, -1, 1, 1}));
    RunResult run = run_kolvex(dir.path(), {"d.txt", "f", "1e9_1e9", "x", "1_1000", c.frequency_pars, c.interval});
    std::string channel_and_window = "channel 1 with 1 data points  and interval " + c.interval_echo + "\n";
    EXPECT_EQ(run.output, banner + echo_prefix + "calculate frequency using " + channel_and_window + "3\t" +
                              (c.interval_echo == "0" ? "0.000000" : "0.031250") +
                              "\t-0.000000\t0\tfrequency out of range\n" + c.second_record +
                              summary_text({8, 0, 0, 2, c.out_of_range, 0, {0, 0}, {0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Frequencies, KolvexFrequencyBounds,
                         ::testing::Values(BoundsCase{"EqualToBothBoundsIsInRange", "1_1_16_16", "15625", "15625",
                                                      "7\t0.093750\t16.000000\t0\n", 1},
                                           BoundsCase{"BelowTheMinimum", "1_1_16.5_20", "15625", "15625",
                                                      "7\t0.093750\t16.000000\t0\tfrequency out of range\n", 2},
                                           BoundsCase{"AboveTheMaximum", "1_1_10_15.5", "15625", "15625",
                                                      "7\t0.093750\t16.000000\t0\tfrequency out of range\n", 2},
                                           BoundsCase{"IntervalNotANumberGivesEqualTimes", "1_1_16_16", "abc", "0",
                                                      "7\t0.000000\t-1.000000\t0\tfrequency out of range\n", 2}),
                         [](const ::testing::TestParamInfo<BoundsCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(KolvexFrequency, ChannelBeyondTheThresholdsIsNeverWatched) {
    TempFolder dir;
    dir.write("d.txt", two_columns({-1, 1, -1, 1}));
    RunResult run = run_kolvex(dir.path(), {"d.txt", "fF", "1e9_1e9", "x", "1_1000", "2_1_0_100", "1000"});
    EXPECT_EQ(run.output, banner + echo_prefix +
                              "calculate frequency using channel 2 with 1 data points  and interval 1000\n"
                              "opened frequency file d_frequ_1.txt\n" +
                              summary_text({4, 0, 0, 0, 0, 0, {0, 0}, {0, 0}}));
    EXPECT_EQ(dir.read("d_frequ_1.txt"),
              "Frequencies for channel 2, averaging over 1 data points, interval=1000, min f=0, max f=100, "
              "file=d.txt, min line=1, max line=1000\r\n"
              "line number \ttime \tfrequency \tover/underflow \tremarks\r\n");
}

// The count printed after `label` in a summary, or -1.
long long summary_count(const std::string& output, const std::string& label) {
    std::size_t at = output.find(label + ":\t");
    return at == std::string::npos ? -1 : std::stoll(output.substr(at + label.size() + 2));
}

TEST(KolvexFrequency, ARecordThatCannotBeWrittenIsCountedOutOfRangeAllTheSame) {
    // Bounds 0 and 0 put every crossing out of range. The frequency file is a
    // full disk, so one record's write fails and ends the reading: the
    // crossing of that record has been counted as out of range before it.
    TempFolder dir;
    std::vector<int> signal;
    for (int i = 0; i < 6000; ++i)
        signal.push_back(i % 2 == 0 ? -1 : 1);
    dir.write("d.txt", two_columns(signal));
    ASSERT_EQ(::symlink("/dev/full", dir.file("d_frequ_1.txt").c_str()), 0);
    RunResult run = run_kolvex(dir.path(), {"d.txt", "F", "1e9_1e9", "x", "1_100000", "1_1_0_0", "1000"});
    ASSERT_NE(run.output.find("File Exception 13"), std::string::npos) << run.output;
    EXPECT_GT(summary_count(run.output, "zero-crossings "), 0);
    EXPECT_EQ(summary_count(run.output, "frequency OK ??"), summary_count(run.output, "zero-crossings "));
}

TEST(KolvexFrequency, LinesNotExaminedDoNotFeedTheAverage) {
    // Lines 3 and 4 fail the first-character test; the window of 2 spans them.
    TempFolder dir;
    dir.write("d.txt", "1\t-4\n2\t-4\n-x\t100\n\n5\t4\n6\t4\n");
    RunResult run = run_kolvex(dir.path(), {"d.txt", "f", "1e9_1e9", "x", "1_1000", "1_2_-1e9_1e9", "1000"});
    EXPECT_EQ(run.output, banner + echo_prefix +
                              "calculate frequency using channel 1 with 2 data points  and interval 1000\n" +
                              "The first character of line 3 has code 45 (not alphanumeric). The line is: -x\t100\n"
                              "The first character of line 4 has code 0 (not alphanumeric). The line is: \n"
                              "4\t0.004000\t-0.000000\t0\n" +
                              summary_text({6, 0, 0, 1, 0, 0, {0, 0}, {0, 0}}));
}

} // namespace
