// measure headless on a terminal (a pseudo-terminal holds stdout and
// stderr, as in an interactive shell): the status line is erased before a
// message is printed, and its counters are whole numbers.

#include "tests/e2e/measure_run.h"

#include <poll.h>
#include <pty.h>
#include <regex>

namespace {

using HeadlessTerminal = MeasureE2E;

// Everything the terminal showed while measure ran with `arguments`.
std::string run_on_terminal(const std::string& folder, const std::vector<std::string>& arguments, int& status) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(MEASURE_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(MEASURE_BINARY, argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) break;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break; // EIO once the child has closed its side
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    int raw = 0;
    waitpid(child, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return shown;
}

TEST_F(HeadlessTerminal, StatusLineIsErasedBeforeMessagesAndCountsInWholeNumbers) {
    int status = -1;
    const std::string shown = run_on_terminal(
        folder.string(), {"--headless", "--driver", "sim", "--channels", "1", "--duration", "1.2"}, status);
    EXPECT_EQ(status, 0) << shown;
    // A status line was drawn ("... | 0.512345 sec"), with whole counters.
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(fetched \d+ \| worked up \d+ \|)"))) << shown;
    EXPECT_EQ(shown.find("e+0"), std::string::npos) << shown;
    // "Measurement stopped" came while a status line stood: erased first.
    const std::size_t stopped = shown.find("  |  Measurement stopped");
    ASSERT_NE(stopped, std::string::npos) << shown;
    const std::size_t line_start = shown.rfind('\n', stopped);
    std::string before = shown.substr(line_start == std::string::npos ? 0 : line_start + 1,
                                      stopped - (line_start == std::string::npos ? 0 : line_start + 1));
    // What the terminal shows of that line: what follows the last carriage
    // return and the erase after it.
    const std::size_t last_return = before.rfind('\r');
    if (last_return != std::string::npos) before.erase(0, last_return + 1);
    if (before.rfind("\033[K", 0) == 0) before.erase(0, 3);
    EXPECT_TRUE(std::regex_match(before, std::regex(R"(\d\d:\d\d:\d\d\.\d{3})")))
        << "glued to the status line: " << before;
}

} // namespace
