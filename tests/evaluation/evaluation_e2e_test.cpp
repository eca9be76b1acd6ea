// End-to-end runs of `measure --headless` on the simulated unit: output
// files byte for byte for the conditions and time columns on a known
// signal, the frequency of a 50 Hz sine, and the alarm program with literal
// arguments, many starts, no zombie and no inherited descriptor.

#include "tests/e2e/measure_run.h"

#include "common/text_utils.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace {

using EvaluationE2E = MeasureE2E;

// The device's seconds per sample for 100 us: a block of 100000 us and 1000 samples.
const double sample_interval = 100000.0 / 1000.0 * 1e-6;

std::string number_text(double value, int decimals) {
    char text[64];
    format_number(text, sizeof text, value, decimals);
    return text;
}

// Half of an integer sum, as format_number writes it with `decimals` (> 0).
std::string half_text(int sum, int decimals) {
    return std::to_string(sum / 2) + "." + (sum % 2 ? "5" : "0") +
           std::string(static_cast<std::size_t>(decimals - 1), '0');
}

const char* const start_line = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d\tStart Measurement \t)";

TEST_F(EvaluationE2E, OutputFilesOfConditionsAndTimeColumnsByteForByte) {
    constexpr int rows = 3000;
    const std::string config = write_config(
        "ENTRY_COMMON=\"e2e\"\n"
        "ENTRY_CHANNEL=\"1\"\nNAME=\"ramp\"\nUNIT=\"counts\"\nTYPE=\"1\"\nACTION=\"1\"\nMAV=\"4\"\n"
        "ENTRY_PRINT=\"every row\"\nFILENAME=\"every.txt\"\nCONDITION=\"1;0\"\nPRINT_TIME=\"7\"\n"
        "VALUES_TO_FILE=\"av1:0;ma1:1\"\n"
        "ENTRY_PRINT=\"mav full\"\nFILENAME=\"full.txt\"\nCONDITION=\"4;1\"\nPRINT_TIME=\"8\"\nVALUES_TO_FILE=\"av1\"\n"
        "ENTRY_PRINT=\"points\"\nFILENAME=\"points.txt\"\nCONDITION=\"5;100\"\nPRINT_TIME=\"7\"\n"
        "VALUES_TO_FILE=\"ma1:2;7\"\n"
        "ENTRY_PRINT=\"seconds\"\nFILENAME=\"seconds.txt\"\nCONDITION=\"6;0.04995\"\nPRINT_TIME=\"8\"\n"
        "VALUES_TO_FILE=\"av1;fr1\"\n");
    const MeasureRun run = this->run({config, "--headless", "--driver", "sim", "--sim",
                                      "fast; samples=" + std::to_string(rows) + "; ch1=steps(1,1,1000)", "--channels",
                                      "1", "--interval", "100", "--raw-data", "0", "--duration", "1"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<int16_t> v = samples("steps(1,1,1000)", 1, rows);
    // The MAV of size 4 takes every row twice: the mean of this row and the one before.
    auto mav_sum = [&](int k) {
        return k == 0 ? 2 * v[0] : v[static_cast<std::size_t>(k)] + v[static_cast<std::size_t>(k - 1)];
    };
    std::string every, full, points, seconds;
    for (int k = 0; k < rows; ++k) {
        const std::string value = std::to_string(v[static_cast<std::size_t>(k)]);
        every += std::to_string(k) + "\t" + value + "\t" + half_text(mav_sum(k), 1) + "\t\r\n";
        if (k >= 1) full += number_text(k * sample_interval, 6) + "\t" + value + "\t\r\n";
        if (k > 0 && k % 100 == 0) points += std::to_string(k) + "\t" + half_text(mav_sum(k), 2) + "\t7\t\r\n";
        if (k > 0 && k % 500 == 0) seconds += number_text(k * sample_interval, 6) + "\t" + value + "\t-1\t\r\n";
    }
    const std::pair<const char*, std::pair<std::string, std::string>> files[] = {
        {"every.txt",
         {"every row\tsimulated unit\r\nindex of data point\tramp [counts] (actual value)\tramp [counts] (moving "
          "average)\t",
          every}},
        {"full.txt",
         {"mav full\tsimulated unit\r\ncalculated time of the measurement of the data point\tramp [counts] (actual "
          "value)\t",
          full}},
        {"points.txt",
         {"points\tsimulated unit\r\nindex of data point\tramp [counts] (moving average)\tconstant 7\t", points}},
        {"seconds.txt",
         {"seconds\tsimulated unit\r\ncalculated time of the measurement of the data point\tramp [counts] (actual "
          "value)\tramp [Hz] (frequency)\t",
          seconds}},
    };
    for (const auto& [name, expected] : files) {
        SCOPED_TRACE(name);
        const std::string text = read_file(path(name));
        const std::size_t body = text.find("\r\n", text.find("\r\n") + 2) + 2;
        ASSERT_NE(body, std::string::npos + 2);
        const std::string headline = text.substr(0, body - 2);
        EXPECT_TRUE(std::regex_match(headline.substr(0, 41), std::regex(start_line))) << headline;
        EXPECT_EQ(headline.substr(41), expected.first);
        const std::string lines = text.substr(body);
        EXPECT_TRUE(lines == expected.second) << lines.size() << " bytes, expected " << expected.second.size() << "\n"
                                              << lines.substr(0, 400);
    }
}

TEST_F(EvaluationE2E, FrequencyOfA50HzSineWithinATenthOfAPercent) {
    // Channel 1: cross level 0, a fixed smoothing window of 5; channel 2: the
    // MAV over one period as the cross level and the adaptive window.
    const std::string config = write_config(
        "ENTRY_CHANNEL=\"1\"\nNAME=\"fixed\"\nTYPE=\"1\"\nACTION=\"1\"\nMAV=\"2\"\n"
        "VAL_FOR_FREQUENCY_CALC=\"0;5;0.00001\"\n"
        "ENTRY_CHANNEL=\"2\"\nNAME=\"adaptive\"\nTYPE=\"1\"\nACTION=\"1\"\nMAV=\"400\"\n"
        "VAL_FOR_FREQUENCY_CALC=\"4322;4331;1\"\n"
        "ENTRY_PRINT=\"frequency\"\nFILENAME=\"frequency.txt\"\nCONDITION=\"5;1000\"\nPRINT_TIME=\"7\"\n"
        "VALUES_TO_FILE=\"fr1:4;fr2:4\"\n");
    const MeasureRun run = this->run({config, "--headless", "--driver", "sim", "--sim",
                                      "fast; samples=20000; ch1=sine(1000,50); ch2=sine(1000,50,0,90)", "--channels",
                                      "1,2", "--interval", "100", "--raw-data", "0", "--duration", "1"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = crlf_lines(read_file(path("frequency.txt")));
    ASSERT_EQ(lines.size(), 2u + 19u);               // headline, then points 1000 .. 19000
    for (std::size_t i = 3; i < lines.size(); ++i) { // from the second line on, periods have been seen
        SCOPED_TRACE(lines[i]);
        std::istringstream fields(lines[i]);
        double point = 0, fixed = 0, adaptive = 0;
        fields >> point >> fixed >> adaptive;
        EXPECT_NEAR(fixed, 50.0, 0.05);
        EXPECT_NEAR(adaptive, 50.0, 0.05);
    }
}

// measure started in the background, for looking at its children while it runs.
class BackgroundMeasure {
public:
    BackgroundMeasure(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
        : program_(MEASURE_BINARY, arguments, folder.string()), pid_(program_.pid()) {}
    ProgramRun wait() { return program_.finish(); }
    // Pids of measure's children that are zombies right now.
    std::set<int> zombie_children() const { return zombie_children_of(pid_); }

private:
    RunningProgram program_;
    const pid_t pid_;
};

TEST_F(EvaluationE2E, AlarmProgramGetsLiteralArgumentsAndLeavesNoZombie) {
    // 30 rules on one channel: 30 program starts every second.
    const std::string program = std::string(ARGUMENT_RECORDER) + " " + path("alarm") +
                                " 'two words $(echo x)' $(echo y) *.cfg $HOME a|b>c `id` &";
    std::string config = "ENTRY_CHANNEL=\"1\"\nNAME=\"level\"\nTYPE=\"1\"\nACTION=\"1\"\nMAV=\"2\"\n";
    for (int i = 0; i < 30; ++i)
        config += "MAV_ALARM=\"1;100;1;0;" + program + "\"\n";
    BackgroundMeasure measure(
        folder, {write_config(config), "--headless", "--driver", "sim", "--sim", "ch1=const(5000)", "--channels", "1",
                 "--interval", "100", "--raw-data", "0", "--duration", "3.5"});
    // A zombie seen twice, 300 ms apart, was not reaped.
    std::set<int> lasting;
    std::set<int> seen_before;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::set<int> now = measure.zombie_children();
        for (int pid : now) {
            if (seen_before.count(pid)) lasting.insert(pid);
        }
        seen_before = now;
    }
    const ProgramRun run = measure.wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(lasting.empty()) << lasting.size() << " zombies";

    int reports = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("alarm_", 0) != 0 || name.find(".part") != std::string::npos) continue;
        ++reports;
        EXPECT_EQ(read_file(item.path().string()),
                  "arg:two words $(echo x)\narg:$(echo\narg:y)\narg:*.cfg\narg:$HOME\n"
                  "arg:a|b>c\narg:`id`\narg:&\nstdin:/dev/null\n")
            << name;
    }
    EXPECT_GE(reports, 60);
    EXPECT_FALSE(std::filesystem::exists(path("x")));
    EXPECT_TRUE(run.printed("ALARM for channel 1 (level): MAV = 5000, threshold = 100"));
}

} // namespace
