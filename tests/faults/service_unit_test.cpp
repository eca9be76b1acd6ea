// The example service units as the service manager runs them: the command
// line of each unit's ExecStart, with the test's program, configuration and
// simulated unit, keeps a run going through an unplugged unit that comes
// back, and no unit forbids a restart on status 3 unless it reconnects
// (without --reconnect, status 3 is also what an unplugged unit ends with).
#include "tests/faults/scenario_fixture.h"

#include <sstream>

namespace {

using ServiceUnits = FaultScenario;

// The value of the first `key`= line of a unit file ("" when there is none).
std::string unit_value(const std::string& unit, const std::string& key) {
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

TEST_F(ServiceUnits, TheExampleUnitsRunOnThroughAnUnpluggedUnit) {
    const std::string config = write_file("unit.cfg",
                                          "ENTRY_COMMON=\"service\" MEASUREMENT_INTERVAL=\"1000\"\n"
                                          "    RAW_DATA_FILENAME=\"raw.txt\" LOG_FILENAME=\"debug.log\"\n"
                                          "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n");
    for (const char* name : {"measure.service", "measure@.service"}) {
        SCOPED_TRACE(name);
        const std::string unit = read_file(std::string(MEASURE_EXAMPLES_DIR) + "/" + name);
        std::vector<std::string> command = words(unit_value(unit, "ExecStart"));
        ASSERT_GE(command.size(), 3u);
        EXPECT_EQ(command[0], "/usr/bin/measure");
        EXPECT_EQ(command[1].rfind("/etc/measure/", 0), 0u) << command[1];
        EXPECT_NE(std::find(command.begin(), command.end(), "--reconnect"), command.end());
        const std::vector<std::string> preventing = words(unit_value(unit, "RestartPreventExitStatus"));
        EXPECT_EQ(std::find(preventing.begin(), preventing.end(), "3") != preventing.end(),
                  std::find(command.begin(), command.end(), "--reconnect") != command.end());
        EXPECT_NE(unit.find("full disk"), std::string::npos) << "the comments say what a full disk does";

        // The unit's options, with the program and configuration of the test;
        // the unit goes after 0.5 s and is back 1.5 s later.
        std::vector<std::string> arguments(command.begin() + 1, command.end());
        arguments[0] = config;
        arguments.erase(std::remove(arguments.begin(), arguments.end(), "$MEASURE_OPTIONS"), arguments.end());
        arguments.insert(arguments.end(),
                         {"--driver", "sim", "--sim", "samples=1000000; unplug_after=500; replug_after=1500",
                          "--fetch-timeout", "1", "--duration", "5"});
        std::filesystem::remove(path("raw.txt"));
        const ProgramRun run = run_measure(arguments);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(run.printed("The unit streams again after a gap of ")) << run.out;
    }
}

} // namespace
