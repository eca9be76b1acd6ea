// End-to-end runs of `measure --headless` about what a start makes sure of
// before the first sample: which unit is measured (never the simulated one
// by mistake, and it says so wherever a user looks), and that every file the
// stream will write can be written and is not held by another measurement.
#include "tests/e2e/measure_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using StartChecks = MeasureE2E;

std::string first_line(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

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
    const std::string config = write_config("ENTRY_COMMON=\"c\" LOG_FILENAME=\"" + path("debug.log") +
                                            "\"\n"
                                            "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
                                            "ENTRY_PRINT=\"every\" FILENAME=\"" +
                                            path("a.txt") +
                                            "\" CONDITION=\"5;100\" VALUES_TO_FILE=\"av1\"\n"
                                            "ENTRY_PRINT=\"other\" FILENAME=\"" +
                                            path("b.txt") + "\" CONDITION=\"5;500\" VALUES_TO_FILE=\"ma1\"\n");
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

// A file that cannot be opened refuses the start before the first sample:
// status 1, the file's name and the system's text, no stream.
TEST_F(StartChecks, EachFileKindThatCannotBeOpenedRefusesTheStart) {
    const std::string missing = path("no such folder");
    struct Case {
        const char* kind;
        std::vector<std::string> arguments;
        std::string file;
    };
    const std::string output = missing + "/out.txt";
    const std::string config = write_config(
        "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
        "ENTRY_PRINT=\"p\" FILENAME=\"" +
        output + "\" CONDITION=\"1\" VALUES_TO_FILE=\"av1\"\n");
    const std::vector<Case> cases = {
        {"raw data", {"--raw-data", "2", "--raw-data-file", missing + "/raw.txt"}, missing + "/raw.txt"},
        {"raw data",
         {"--raw-data", "1", "--raw-data-file", missing + "/raw.txt"},
         missing + "/raw.txt"}, // only suspicious data
        {"debug", {"--debug-level-file", "1", "--debug-file", missing + "/debug.log"}, missing + "/debug.log"},
        {"output", {config}, output},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> arguments = {"--headless", "--driver", "sim",        "--sim", "fast; samples=5000",
                                              "--channels", "1",        "--duration", "5"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const MeasureRun run = this->run(arguments);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.printed("[Measure.exe] Cannot open the " + std::string(c.kind) + " file " + c.file +
                                ": No such file or directory. The stream does not start."))
            << run.out;
        EXPECT_FALSE(run.printed("Meas. started")) << run.out;
        EXPECT_FALSE(run.printed("Device: ")) << "the unit was not asked to start: " << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A FIFO or a device as the raw data file or an output file is refused at
// the start with status 1 and its name, before anything is written to it.
TEST_F(StartChecks, ARawDataOrOutputFileThatIsNoRegularFileRefusesTheStart) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* kind;
        std::string file;
        std::string what;
    };
    const Case cases[] = {
        {"raw data", fifo, "a FIFO"},
        {"output", fifo, "a FIFO"},
        {"raw data", "/dev/null", "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + (" " + c.file));
        std::vector<std::string> arguments = {
            "--headless", "--driver", "sim",        "--sim", "fast; samples=5000", "--channels", "1",
            "--duration", "5",        "--raw-data", "2",     "--raw-data-file"};
        if (std::string(c.kind) == "raw data") {
            arguments.push_back(c.file);
        } else {
            arguments.push_back(path("raw.txt"));
            arguments.push_back(
                write_config("ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
                             "ENTRY_PRINT=\"p\" FILENAME=\"" +
                             c.file + "\" CONDITION=\"1\" VALUES_TO_FILE=\"av1\"\n"));
        }
        const MeasureRun run = this->run(arguments);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.printed("Cannot open the " + std::string(c.kind) + " file " + c.file + ": it is " + c.what +
                                ", not a regular file. The stream does not start."))
            << run.out;
        EXPECT_FALSE(run.printed("Meas. started")) << run.out;
    }
}

// A moving average beyond the largest is a warning of --check-config (a
// failure with --strict) and refuses the start; so does one whose memory
// is not to be had (below), instead of a stream that drops every value of it.
TEST_F(StartChecks, AMovingAverageBeyondTheLargestRefusesTheStart) {
    const std::string stream = " --headless --driver sim --sim 'fast; samples=5000' --channels 1 --duration 5";
    const std::string huge = write_config("ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" MAV=\"2000000000\"\n");
    const MeasureRun strict = run_shell("'" MEASURE_BINARY "' '" + huge + "' --check-config --strict");
    EXPECT_EQ(strict.status, 1) << strict.out << strict.err;
    EXPECT_NE(strict.err.find("line 1: warning: MAV: a moving average of 2e+09 values is above the largest"),
              std::string::npos)
        << strict.err;
    const MeasureRun refused = run_shell("'" MEASURE_BINARY "' '" + huge + "'" + stream);
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(
        refused.printed("Channel 1: MAV=\"2000000000\" is above the largest moving average of 10000000 "
                        "values. The stream does not start."))
        << refused.out;
    EXPECT_FALSE(refused.printed("Meas. started"));
}

// Ten averages of 80 MB each in a process that may have 700 MB of address
// space; with small averages the same run goes ahead.
TEST_F(StartChecks, MovingAveragesWithoutMemoryRefuseTheStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit a limited address space";
#endif
    struct Case {
        const char* mav;
        int status;
    };
    for (const Case& c : {Case{"10000000", 1}, Case{"10", 0}}) {
        SCOPED_TRACE(c.mav);
        std::string entries;
        for (int channel = 1; channel <= 10; ++channel)
            entries +=
                "ENTRY_CHANNEL=\"" + std::to_string(channel) + "\" TYPE=\"1\" ACTION=\"1\" MAV=\"" + c.mav + "\"\n";
        const std::string config = write_config(entries);
        const MeasureRun run = run_shell("ulimit -v 700000 && exec '" MEASURE_BINARY "' '" + config + "'" +
                                             " --headless --driver sim --sim 'fast; samples=5000' --channels 1 "
                                             "--duration 0.3",
                                         {}, folder.string());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(run.printed("needs 80 MB for its moving average, which are not to be had. The stream does not "
                              "start."),
                  c.status == 1)
            << run.out;
    }
}

// A second measurement on the files of a running one is refused at its
// start, saying which file another measurement holds; the first goes on.
TEST_F(StartChecks, ASecondMeasurementOnTheSameFilesIsRefused) {
    const std::string raw = path("raw.txt");
    const std::vector<std::string> arguments = {"--headless", "--driver",        "sim", "--channels", "1", "--raw-data",
                                                "2",          "--raw-data-file", raw,   "--duration", "30"};
    const pid_t first = fork();
    if (first == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(MEASURE_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(MEASURE_BINARY, argv.data());
        _exit(127);
    }
    ASSERT_GT(first, 0);
    // The first holds the file once its analysis thread runs: rows appear.
    for (int i = 0; i < 500 && (!std::filesystem::exists(raw) || std::filesystem::file_size(raw) == 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const MeasureRun second = this->run(arguments);
    kill(first, SIGTERM);
    int first_status = 0;
    waitpid(first, &first_status, 0);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_TRUE(second.printed("The raw data file " + raw + " is held by another measurement")) << second.out;
    EXPECT_FALSE(second.printed("Meas. started")) << second.out;
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << first_status;
}

// A start the unit refuses leaves no file behind that it made: neither the
// raw data file nor an output file, and the list never said it streams.
// (The debug file stays: it says why the start failed.)
TEST_F(StartChecks, AFailedDeviceStartLeavesNoFileItMade) {
    const std::string config = write_config(
        "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n"
        "ENTRY_PRINT=\"p\" FILENAME=\"" +
        path("out.txt") + "\" CONDITION=\"1\" VALUES_TO_FILE=\"av1\"\n");
    write_file(path("kept.txt"), "");
    for (const char* fault : {"run_fail=7", "interval_fail"}) {
        SCOPED_TRACE(fault);
        const MeasureRun run = this->run({config, "--headless", "--driver", "sim", "--sim", fault, "--raw-data", "2",
                                          "--raw-data-file", path("raw.txt"), "--debug-level-file", "1", "--debug-file",
                                          path("debug.log"), "--duration", "5"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.printed("Start streaming failed with error ")) << run.out;
        EXPECT_TRUE(run.printed("Device: Error ")) << run.out;
        EXPECT_FALSE(run.printed("Streaming the simulated unit")) << run.out;
        EXPECT_FALSE(std::filesystem::exists(path("raw.txt")));
        EXPECT_FALSE(std::filesystem::exists(path("out.txt")));
        EXPECT_NE(read_file(path("debug.log")).find("Start streaming failed with error "), std::string::npos);
    }
    // A file that was there before the start is not the start's to remove.
    const MeasureRun run = this->run({"--headless", "--driver", "sim", "--sim", "run_fail", "--channels", "1",
                                      "--raw-data", "2", "--raw-data-file", path("kept.txt")});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::exists(path("kept.txt")));
}

// Headless nobody can fix a configuration that did not load: the run ends
// with status 1 and the loader's text instead of streaming the defaults.
TEST_F(StartChecks, AConfigurationThatDoesNotLoadEndsTheRun) {
    for (const std::string& config : {write_config("ENTRY_CHANNEL=\"1\" TYPE=\"1\n"), path("missing.cfg")}) {
        SCOPED_TRACE(config);
        const MeasureRun run = this->run({config, "--headless", "--driver", "sim", "--sim", "fast; samples=100",
                                          "--channels", "1", "--duration", "5"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.printed(config)) << run.out;
        EXPECT_FALSE(run.printed("Meas. started")) << run.out;
    }
}

} // namespace
