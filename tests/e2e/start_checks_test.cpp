// End-to-end runs of `measure --headless` about what a start makes sure of
// before the first sample: which unit is measured (never the simulated one
// by mistake, and it says so wherever a user looks), and that every file the
// stream will write can be written and is not held by another measurement.
#include "tests/e2e/measure_run.h"

#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

using StartChecks = MeasureE2E;

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// No --driver means the vendor's library; without it the run ends at once
// with status 1 and says what was looked for, why it failed and how to dry-run.
TEST_F(StartChecks, WithoutTheVendorLibraryTheDefaultDriverEndsWithStatusOne) {
    const MeasureRun run = this->run({"--headless", "--channels", "1", "--duration", "5"});
    if (run.status == 0) GTEST_SKIP() << "a vendor library is installed";
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("libusbdrdaq.so"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot open shared object file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--driver sim"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Meas. started"), std::string::npos) << run.out;
}

// On the simulated unit the first list line, the first line of the debug file
// and the first headline of every output file say "simulated unit".
TEST_F(StartChecks, TheSimulatedUnitIsNamedInTheListTheDebugFileAndEveryOutputFile) {
    const std::string config = write_config(
        "ENTRY_COMMON=\"c\" LOG_FILENAME=\"" + path("debug.log") + "\"\n"
        "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
        "ENTRY_PRINT=\"every\" FILENAME=\"" + path("a.txt") + "\" CONDITION=\"5;100\" VALUES_TO_FILE=\"av1\"\n"
        "ENTRY_PRINT=\"other\" FILENAME=\"" + path("b.txt") + "\" CONDITION=\"5;500\" VALUES_TO_FILE=\"ma1\"\n");
    const MeasureRun run = this->run({config, "--headless", "--driver", "sim", "--sim", "fast; samples=2000",
                                      "--debug-level-file", "1", "--duration", "5"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(first_line(run.out).find("Program started with the simulated unit"), std::string::npos) << run.out;
    EXPECT_NE(first_line(read_file(path("debug.log"))).find("Streaming the simulated unit"), std::string::npos)
        << read_file(path("debug.log"));
    for (const char* name : {"a.txt", "b.txt"}) {
        const std::string headline = first_line(read_file(path(name)));
        EXPECT_NE(headline.find("Start Measurement \t"), std::string::npos) << name << ": " << headline;
        EXPECT_EQ(headline.substr(headline.size() - 15), "\tsimulated unit") << name << ": " << headline;
    }
}

} // namespace
