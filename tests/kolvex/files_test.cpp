// The run's files end to end: appending runs, output files that cannot be
// opened or written, a file that grows while it is read, progress lines.

#include "kolvex_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <ostream>
#include <thread>

namespace {

// Checks how kolvex treats the files around a run, using real obstacles in a temporary folder: a
// directory where an output file should go, a link to a full device, a pipe that is filled slowly.
// Output names come from the input name with a suffix for the action put before the extension, and
// existing files are appended to. The failures met here, once the input is open, still end with a
// summary, and status 0 where it is checked. The progress cases at the end read 200000 short
// lines.
TEST(KolvexFiles, SecondRunAppendsToEveryOutputFile) {
    TempFolder dir;
    dir.write("run.dat", "10\n500\n");
    // Capital letters write to files only, so the console shows the opened files but no records.
    // Both lines contain "0" and are extracted; 500 - 10 = 490 exceeds the threshold 5 and is the
    // one jump.
    const std::vector<std::string> arguments{"run.dat", "JELF", "5", "0", "1_9", "0_2_1_2", "100"};
    const std::string opened =
        "opened jumping   file run_jump_5.dat\nopened extract   file run_extr.dat\n"
        "opened lines     file run_lines_1_9_1.dat\nopened frequency file run_frequ_2.dat\n";
    const std::string echo =
        "channel 0 has jump threshold 5\nextracting lines containing: 0\n"
        "extracting lines from number 1 to 9, step 1\n"
        "calculate frequency using channel 0 with 2 data points  and interval 100\n";
    // The second run must print exactly what the first did; only the files differ, holding the
    // whole text twice, heading included.
    for (int run_number = 1; run_number <= 2; ++run_number) {
        RunResult run = run_kolvex(dir.path(), arguments);
        EXPECT_EQ(run.output, banner + echo + opened + summary_text({2, 1, 2, 0, 0, 0, {0}, {0}}));
    }
    const std::string jump =
        "5\t\t <--- these are the thresholds for each channel to report jumps in file run.dat, "
        "min line=1, max line=9\r\nline\t2\tchannel\t0\tjumps by\t490\t\tcomplete line:\t500\r\n";
    const std::string extract = "10\t1\r\n500\t2\r\n";
    const std::string lines =
        "Copied lines: file=run.dat, min line=1, max line=9, step=1, headlines=0\r\n10\r\n500\r\n";
    // Both samples are positive, so the average never crosses zero and the file holds its two
    // heading lines only.
    const std::string frequency =
        "Frequencies for channel 0, averaging over 2 data points, interval=100, min f=1, "
        "max f=2, file=run.dat, min line=1, max line=9\r\n"
        "line number \ttime \tfrequency \tover/underflow \tremarks\r\n";
    EXPECT_EQ(dir.read("run_jump_5.dat"), jump + jump);
    EXPECT_EQ(dir.read("run_extr.dat"), extract + extract);
    EXPECT_EQ(dir.read("run_lines_1_9_1.dat"), lines + lines);
    EXPECT_EQ(dir.read("run_frequ_2.dat"), frequency + frequency);
}

// The dot in "sub.d" is part of the directory, not an extension, so the suffix goes to the very
// end of the name. The thresholds become part of it as they are echoed, joined by underscores.
TEST(KolvexFiles, NameWithoutExtensionAndInADirectory) {
    TempFolder dir;
    ::mkdir(dir.file("sub.d").c_str(), 0755);
    dir.write("sub.d/raw", "1\n");
    RunResult run = run_kolvex(dir.path(), {"sub.d/raw", "J", "1.5_-2_1e+20", "x", "1_5"});
    EXPECT_NE(run.output.find("opened jumping   file sub.d/raw_jump_1.5_-2_1e+20\n"), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("sub.d/raw_jump_1.5_-2_1e+20"),
              "1.5\t-2\t1e+20\t\t <--- these are the thresholds for each channel to report jumps in file sub.d/raw, "
              "min line=1, max line=5\r\n");
}

// A directory in the way makes the open fail with error 21 whatever rights the user has. The jump
// of 9 - 1 = 8 is still printed and counted, and the run ends with status 0.
TEST(KolvexFiles, OutputFileThatCannotBeOpenedLeavesTheScreenHalfWorking) {
    TempFolder dir;
    dir.write("d.txt", "1\n9\n");
    ::mkdir(dir.file("d_jump_5.txt").c_str(), 0755);
    RunResult run = run_kolvex(dir.path(), {"d.txt", "jJ", "5", "x", "1_9"});
    EXPECT_EQ(run.output, banner +
                              "channel 0 has jump threshold 5\nextracting lines containing: x\n"
                              "extracting lines from number 1 to 9, step 1\n"
                              "error 21 when opening jumping file d_jump_5.txt\n"
                              "line\t2\tchannel\t0\tjumps by\t8\t\tcomplete line:\t9\n" +
                              summary_text({2, 1, 0, 0, 0, 0, {0}, {0}}));
    EXPECT_EQ(run.status, 0);
}

// /dev/full can be opened, but each write to it fails with error 28, no space left. The link is
// needed because kolvex derives the output name itself. All three lines are counted and extracted
// before the failure shows, so the text is held back and written later than the lines are handled.
TEST(KolvexFiles, WriteFailureEndsTheReadingWithAFileException) {
    TempFolder dir;
    dir.write("d.txt", "a1\nb2\nc3\n");
    ASSERT_EQ(::symlink("/dev/full", dir.file("d_extr.txt").c_str()), 0);
    RunResult run = run_kolvex(dir.path(), {"d.txt", "E", "_", "", "1_9"});
    EXPECT_EQ(run.output, banner +
                              "extracting lines containing: \nextracting lines from number 1 to 9, step 1\n"
                              "opened extract   file d_extr.txt\n"
                              "\r\nProgress=-1 Working up line 3: File Exception 13, IOerr=28, filename=d_extr.txt, "
                              "OS error 28 for file d_extr.txt:  The disk is full.\r\n" +
                              summary_text({3, 0, 3, 0, 0, 0, {}, {}}));
    EXPECT_EQ(run.status, 0);
}

TEST(KolvexFiles, FileThatGrowsWhileReadIsReadToItsEnd) {
    // A pipe stands in for a file that Measure is still writing: kolvex has
    // to read on past what was there when it opened it.
    TempFolder dir;
    // Opening a pipe blocks until the other end is opened too, so the writer needs a thread of its
    // own while run_kolvex waits for the program.
    ASSERT_EQ(::mkfifo(dir.file("d.txt").c_str(), 0644), 0);
    std::thread writer([&] {
        int fd = ::open(dir.file("d.txt").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "1\n2", 3), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(::write(fd, "2\n3\n4", 5), 5);
        ::close(fd);
    });
    RunResult run = run_kolvex(dir.path(), {"d.txt", "e", "_", "", "1_100"});
    // The thread uses the folder and the pipe in it, so it has to finish before the test leaves
    // this scope.
    writer.join();
    EXPECT_EQ(run.output, banner + "extracting lines containing: \nextracting lines from number 1 to 100, step 1\n" +
                              "1\n22\n3\n4\n" + summary_text({4, 0, 4, 0, 0, 0, {}, {}}));
}

// Each line takes two bytes, so 100000 of the 200000 lines are exactly half of the file, the
// 50.000% expected below.
std::string ones(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "1\n";
    return text;
}

struct ProgressCase {
    const char* name;
    std::string range;
    std::string range_echo;
    std::string progress;
    // Lines read, including those before the range begins.
    int64_t lines;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class KolvexProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(KolvexProgress, EveryHundredThousandLines) {
    const ProgressCase& c = GetParam();
    TempFolder dir;
    dir.write("d.txt", ones(200000));
    RunResult run = run_kolvex(dir.path(), {"d.txt", "x", "_", "x", c.range});
    // Progress texts start with a carriage return and have no line feed, so the summary follows
    // them directly.
    EXPECT_EQ(run.output, banner + "extracting lines containing: x\nextracting lines from number " + c.range_echo +
                              ", step 1\n" + c.progress + summary_text({c.lines, 0, 0, 0, 0, 0, {}, {}}));
}

const std::string at_100000 = "\r100000 lines, \t50.000% \t0 jumps\t0 extr\t0 0-cross\t0 f_??";
const std::string at_200000 = "\r200000 lines, \t100.000% \t0 jumps\t0 extr\t0 0-cross\t0 f_??";

INSTANTIATE_TEST_SUITE_P(
    Lines, KolvexProgress,
    ::testing::Values(ProgressCase{"WholeFile", "1_1000000", "1 to 1000000", at_100000 + at_200000, 200000},
                      ProgressCase{"NoneForTheLastLineOfTheRange", "1_100000", "1 to 100000", "", 100000},
                      ProgressCase{"LinesBeforeTheRangeStillCount", "150000_200000", "150000 to 200000", at_100000,
                                   200000}),
    [](const ::testing::TestParamInfo<ProgressCase>& param_info) { return std::string(param_info.param.name); });

} // namespace
