// Runs of the real measure binary under a German and a French locale (their
// decimal comma) write the same files as a run in the C locale, byte for
// byte, times aside: headless, and with the window when it is built. The
// locales are made with localedef in the test's folder, so the test needs
// only the system's locale sources (Debian's locales package).
#include "tests/e2e/measure_run.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

const char* const locale_config = R"(ENTRY_COMMON="locale run"
    MEASUREMENT_INTERVAL="1000"
    LOG_FILENAME="debug.log"
    RAW_DATA_FILENAME="raw.txt"
ENTRY_CHANNEL="1"
    TYPE="1" ACTION="1" NAME="ext 1" UNIT="counts" JUMP_THRESHOLD="300" MAV="50"
ENTRY_CHANNEL="8"
    TYPE="1" ACTION="1" NAME="temperature" UNIT="counts" JUMP_THRESHOLD="99999" MAV="20"
ENTRY_CHANNEL="11"
    TYPE="2" ACTION="1" NAME="scaled" UNIT="V" START_VALUE="av1" FUNCTION="3;0.0125"
ENTRY_PRINT="measured time"
    FILENAME="out_measured.txt" CONDITION="5;100" PRINT_TIME="8"
    VALUES_TO_FILE="av1:2;ma1:3;av11:4;ma8:1"
ENTRY_PRINT="unit clock"
    FILENAME="out_clock.txt" CONDITION="5;500" PRINT_TIME="5"
    VALUES_TO_FILE="av11:3;ma1:2"
)";

const std::string sim_spec = "fast; samples=3000; ch1=sine(2000,3)+steps(400,700); ch8=steps(1,30,5)";

const std::vector<std::string> written_files = {"out_measured.txt", "out_clock.txt", "raw.txt", "debug.log"};

// What differs between two runs anyway: local dates and times, the unit's
// clock (six decimals), thread numbers. The decimal separator of a time is
// kept, so a comma still shows.
std::string times_aside(const std::string& text) {
    static const std::regex date_time(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3})");
    static const std::regex time_of_day(R"(\d\d:\d\d:\d\d\.\d{3})");
    static const std::regex clock_seconds(R"(\d+([.,])\d{6}(?!\d))");
    static const std::regex thread_number(R"(thread \d+)");
    std::string masked = std::regex_replace(text, date_time, "<date time>");
    masked = std::regex_replace(masked, time_of_day, "<time>");
    masked = std::regex_replace(masked, clock_seconds, "#$1######");
    return std::regex_replace(masked, thread_number, "thread #");
}

// The lines of a log in sorted order: the threads' lines may come in either
// order, each line must be the same.
std::string sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    return joined;
}

class LocaleRuns : public MeasureE2E {
protected:
    // Builds the two locales in the test's folder; false (with the reason)
    // when the system has no locale sources. A failing localedef is a failure.
    bool make_locales(std::string& reason) {
        std::filesystem::create_directories(path("locales"));
        for (const char* name : {"de_DE", "fr_FR"}) {
            if (!std::filesystem::exists(std::string("/usr/share/i18n/locales/") + name)) {
                reason = std::string("no locale source for ") + name + " (Debian package locales)";
                return false;
            }
            const ProgramRun made = run_shell("localedef -i " + std::string(name) + " -f UTF-8 '" + path("locales") +
                                              "/" + name + ".UTF-8'");
            EXPECT_EQ(made.status, 0) << "localedef for " << name << ": " << made.err;
        }
        return true;
    }

    // One run in a folder of its own under `locale`; the files it wrote, times aside.
    std::map<std::string, std::string> run_in(const std::string& locale, const std::vector<std::string>& arguments) {
        const std::string run_folder = path("run_" + locale);
        std::filesystem::create_directories(run_folder);
        RunOptions options;
        options.environment = {{"LC_ALL", locale},           {"LANG", locale},
                               {"LOCPATH", path("locales")}, {"QT_QPA_PLATFORM", "offscreen"},
                               {"HOME", run_folder},         {"XDG_CONFIG_HOME", run_folder + "/config"}};
        const ProgramRun done = run_program(MEASURE_BINARY, arguments, run_folder, options);
        EXPECT_EQ(done.status, 0) << locale << ": " << done.out << done.err;
        std::map<std::string, std::string> files;
        for (const std::string& name : written_files) {
            const std::string file = run_folder + "/" + name;
            if (!std::filesystem::exists(file)) continue;
            files[name] = times_aside(read_file(file));
            if (name == "debug.log") files[name] = sorted_lines(files[name]);
        }
        return files;
    }

    void expect_same_files_in_every_locale(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& expected_files) {
        const std::map<std::string, std::string> in_c = run_in("C", arguments);
        for (const std::string& name : expected_files) {
            ASSERT_TRUE(in_c.count(name)) << name << " was not written";
        }
        ASSERT_NE(in_c.at("out_clock.txt").find("(resolution = 0.000000001000)"), std::string::npos);
        for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
            const std::map<std::string, std::string> files = run_in(locale, arguments);
            for (const std::string& name : expected_files) {
                ASSERT_TRUE(files.count(name)) << locale << ": " << name << " was not written";
                EXPECT_EQ(files.at(name), in_c.at(name)) << locale << ": " << name;
            }
        }
    }
};

TEST_F(LocaleRuns, HeadlessFilesAreTheSameInEveryLocale) {
    std::string reason;
    if (!make_locales(reason)) GTEST_SKIP() << reason;
    write_config(locale_config);
    expect_same_files_in_every_locale({path("test.cfg"), "--headless", "--driver", "sim", "--sim", sim_spec,
                                       "--raw-data", "2", "--debug-level-file", "2"},
                                      written_files);
}

#ifdef MEASURE_HAS_WINDOW
// The window reads its interval back from its field and writes headlines and
// result fields after Qt set the process's locale.
TEST_F(LocaleRuns, WindowFilesAreTheSameInEveryLocale) {
    std::string reason;
    if (!make_locales(reason)) GTEST_SKIP() << reason;
    write_config(locale_config);
    expect_same_files_in_every_locale({path("test.cfg"), "--driver", "sim", "--sim", sim_spec, "--start-stream",
                                       "--screenshot", "shot.png", "--screenshot-after", "2"},
                                      {"out_measured.txt", "out_clock.txt"});
}
#endif

} // namespace
