/*
 * Runs a command line through run_shell() and returns its status and stdout, while its stderr goes
 * on to the test's own. program_available() builds on this and quotes the name, so that the shell
 * takes it as one word.
 */
#include "tests/package/command_run.h"

#include "tests/support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

CommandResult run_command(const std::string& command_line) {
    const ProgramRun run = run_shell(command_line);
    std::cerr << run.err; // what the command line does not redirect shows in the test's log, as before
    return CommandResult{run.status, run.out};
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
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
