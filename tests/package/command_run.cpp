#include "tests/package/command_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

CommandResult run_command(const std::string& command_line) {
    CommandResult result;
    FILE* pipe = popen(command_line.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int wait_status = pclose(pipe);
    if (wait_status != -1 && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool program_available(const std::string& program) {
    return run_command("command -v " + shell_quote(program) + " >/dev/null 2>&1").status == 0;
}

std::string read_whole_file(const std::filesystem::path& path) {
    return TempFolder::read_file(path.string());
}
