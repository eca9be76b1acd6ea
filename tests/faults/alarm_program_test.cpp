// MAV alarms that start a program: one that does not exist, one that is not
// executable, a directory, and one whose arguments hold quotes and shell
// characters. A program that cannot start is reported and the measurement
// goes on with every row; arguments reach the program literally, no shell.
#include "tests/faults/scenario_fixture.h"

#include <thread>

namespace {

using AlarmProgram = FaultScenario;

// The alarm fires once, as soon as channel 1's moving average is full
// (the counter is above -1 from the start); then not again for 1000 s.
std::string alarm_config(const std::string& program) {
    return "ENTRY_COMMON=\"alarms\"\n"
           "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" MAV=\"10\" MAV_ALARM=\"1;-1;1;1000;" +
           program + "\"\n";
}

struct Case {
    const char* name;
    std::string program; // after the folder's path is put in for {dir}
    std::string error;   // the start error logged, "" when it starts
};

TEST_F(AlarmProgram, ProgramsThatCannotStartAreReported) {
    write_file("not_executable.sh", "#!/bin/sh\nexit 0\n", false);
    std::filesystem::create_directories(path("a_directory"));
    const std::vector<Case> cases = {
        {"missing", path("missing_program") + " 1 2",
         "Error 2l when starting process '" + path("missing_program") + " 1 2': No such file or directory"},
        {"not on PATH", "no_such_program_anywhere",
         "Error 2l when starting process 'no_such_program_anywhere': No such file or directory"},
        {"not executable", path("not_executable.sh"),
         "Error 13l when starting process '" + path("not_executable.sh") + "': Permission denied"},
        {"a directory", path("a_directory"),
         "Error 13l when starting process '" + path("a_directory") + "': Permission denied"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string raw = path("raw" + std::to_string(i) + ".txt");
        std::vector<std::string> arguments = counter_stream("fast; samples=5000", raw, 0.7);
        arguments.insert(arguments.begin(), write_file("alarm" + std::to_string(i) + ".cfg", alarm_config(c.program)));
        ProgramRun result = run_measure(arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.times_printed("ALARM for channel 1 (ext 1): MAV = "), 1u) << result.out;
        EXPECT_EQ(result.times_printed(c.error), 1u) << result.out;
        RowSequenceResult rows = check_on_disk(raw, counter_options("fast; samples=5000"));
        EXPECT_TRUE(rows.ok) << rows.error;
        EXPECT_EQ(rows.rows, 5000u);
    }
}

// A negative minimum interval raises the alarm in every row. Its program,
// still running for 3 s, is started once, not once per row; the left-out
// starts are reported when the stream stops.
TEST_F(AlarmProgram, AProgramStillRunningIsNotStartedAgain) {
    const std::string program =
        write_file("slow.sh", "#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts.txt\"\nsleep 3\n", true);
    const std::string config = write_file("alarm.cfg",
                                          "ENTRY_COMMON=\"alarms\"\n"
                                          "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" MAV=\"10\" "
                                          "MAV_ALARM=\"1;-1;1;-1;" +
                                              program + "\"\n");
    std::vector<std::string> arguments = counter_stream("fast; samples=2000", path("raw.txt"), 0.7);
    arguments.insert(arguments.begin(), config);
    ProgramRun result = run_measure(arguments);
    EXPECT_EQ(result.status, 0) << result.out.substr(0, 2000);
    EXPECT_GT(result.times_printed("ALARM for channel 1 (ext 1): MAV = "), 1000u);
    // Every start came before measure ended; a busy machine may take a moment
    // to run the program's first line.
    for (int wait = 0; wait < 100 && read_file(path("starts.txt")).empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_file(path("starts.txt")), "started\n");
    EXPECT_EQ(
        result.times_printed("ALARM for channel 1 (ext 1): program '" + program + "' still ran, not started again "),
        1u)
        << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
}

TEST_F(AlarmProgram, ArgumentsReachTheProgramLiterally) {
    const std::string recorder =
        write_file("record args.sh",
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                   "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n",
                   true);
    // Single quotes group (a configuration value cannot hold a double quote);
    // everything else is passed on as it stands.
    const std::string program =
        "'" + recorder + "' 'two words' $(touch pwned) |cat >redirected *.cfg \\back `id` a'b c'd '' &&";
    const std::vector<std::string> expected = {"two words", "$(touch", "pwned)", "|cat", ">redirected", "*.cfg",
                                               "\\back",    "`id`",    "ab cd",  "",     "&&"};
    std::vector<std::string> arguments = counter_stream("fast; samples=5000", path("raw.txt"), 0.7);
    arguments.insert(arguments.begin(), write_file("alarm.cfg", alarm_config(program)));
    ProgramRun result = run_measure(arguments);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(result.printed("when starting process")) << result.out;
    for (int wait = 0; wait < 100 && !std::filesystem::exists(path("args.txt")); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string recorded = read_file(path("args.txt"));
    std::vector<std::string> got;
    for (std::size_t from = 0, end; (end = recorded.find('\n', from)) != std::string::npos; from = end + 1) {
        got.push_back(recorded.substr(from, end - from));
    }
    EXPECT_EQ(got, expected) << recorded;
    EXPECT_FALSE(std::filesystem::exists(path("pwned"))) << "a shell ran the command line";
    EXPECT_FALSE(std::filesystem::exists(path("redirected"))) << "a shell ran the command line";
}

} // namespace
