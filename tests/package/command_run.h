#pragma once
// Runs a shell command line and keeps what it wrote, so the tests can run the
// real programs and tools (groff, desktop-file-validate, cmake --install).

#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>

struct CommandResult {
    int status = -1;    // the exit status, or 128 + the signal that ended the shell
    std::string output; // stdout, and stderr too when the command line says 2>&1
};

CommandResult run_command(const std::string& command_line);

// The text in single quotes for /bin/sh.
std::string shell_quote(const std::string& text);

// True when `program` is found on PATH.
bool program_available(const std::string& program);

std::string read_whole_file(const std::filesystem::path& path);
