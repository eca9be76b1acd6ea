// Kolvex on a real recording: measure records a bipolar signal of the
// simulated unit (a square wave around zero with one underflow in every 500
// samples), and kolvex must report every jump between its rows, the rows with
// a negative first sample included, and count the underflows of the first column.

#include "kolvex_run.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// Line numbers (from 1) of the rows whose first sample differs from the row
// before by more than `threshold`; the empty line after each block is no row.
std::set<long> jumping_lines(const std::string& raw, double threshold, int& underflows) {
    std::set<long> lines;
    std::istringstream in(raw);
    std::string line;
    long number = 0;
    bool have_previous = false;
    long previous = 0;
    underflows = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line == "\r") continue;
        long sample = std::strtol(line.c_str(), nullptr, 10);
        if (sample == -32767) ++underflows;
        if (have_previous && std::labs(sample - previous) > threshold) lines.insert(number);
        previous = sample;
        have_previous = true;
    }
    return lines;
}

std::set<long> reported_lines(const std::string& jump_file) {
    std::set<long> lines;
    std::istringstream in(jump_file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("line\t", 0) == 0) lines.insert(std::strtol(line.c_str() + 5, nullptr, 10));
    }
    return lines;
}

TEST(KolvexBipolarRecording, EveryJumpAndUnderflowOfTheRecordedSamples) {
    TempFolder dir;
    const ProgramRun measure =
        run_program(MEASURE_BINARY,
                    {"--headless", "--driver", "sim", "--sim",
                     "fast; samples=2000; ch1=square(1000,50)+burst(500,1,-1); ch2=sine(3000,5)", "--channels", "1,2",
                     "--interval", "100", "--raw-data", "2", "--raw-data-file", "raw.txt", "--duration", "0.5"},
                    dir.path());
    ASSERT_EQ(measure.status, 0) << measure.out << measure.err;
    const std::string raw = dir.read("raw.txt");
    int underflows = 0;
    std::set<long> expected = jumping_lines(raw, 1000, underflows);
    // 19 edges of the square wave, 4 underflows entered and 3 left.
    ASSERT_EQ(expected.size(), 26u);
    ASSERT_EQ(underflows, 4);

    RunResult kolvex = run_kolvex(dir.path(), {"raw.txt", "J", "1000_1000", "x", "1_2000000000"});
    EXPECT_EQ(kolvex.status, 0);
    // The one line not examined is the empty line between the two blocks.
    const std::string rejected = "The first character of line ";
    std::size_t at = kolvex.output.find(rejected + "1001 has code 0 (not alphanumeric). The line is: \n");
    EXPECT_NE(at, std::string::npos) << kolvex.output;
    EXPECT_EQ(kolvex.output.find(rejected), at) << kolvex.output;
    EXPECT_EQ(kolvex.output.rfind(rejected), at) << kolvex.output;
    EXPECT_EQ(reported_lines(dir.read("raw_jump_1000_1000.txt")), expected);
    EXPECT_NE(kolvex.output.find("jumping   lines:\t       26\t"), std::string::npos) << kolvex.output;
    EXPECT_NE(kolvex.output.find("underflows for each channel:\t4\t0\t"), std::string::npos) << kolvex.output;
}

} // namespace
