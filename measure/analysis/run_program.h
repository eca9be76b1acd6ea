#pragma once
// Starting the program of a MAV alarm. The command line is split into
// arguments here, without a shell: white space separates arguments, and
// double quotes group text with white space into one argument (the quotes
// themselves are dropped; "a b"c is the one argument 'a bc', "" an empty
// one). Single quotes group the same way, because a configuration parameter
// cannot hold a double quote; inside one kind of quotes the other kind is
// an ordinary character. Everything else, ';', '|', '$(...)', globs and
// backslashes included, is passed on literally.
//
// The program is found through PATH, gets /dev/null as its standard input
// and none of our other files (everything above the standard three is
// closed in the child), and is never waited for: a reaper collects it when
// it ends, so a long run of alarms leaves no zombies behind.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> split_command_line(std::string_view command_line);

// Set to true when a program starts, to false by its reaper when it has ended.
using ProgramRunning = std::shared_ptr<std::atomic<bool>>;

// 0 once the program runs, otherwise the system's error number (EINVAL for
// a command line without any argument). `running` gets a new flag for the
// started program (left as it was when the start fails).
unsigned run_program(const std::string& command_line, ProgramRunning& running);
unsigned run_program(const std::string& command_line);

// Children started by run_program that have not been reaped yet.
int unreaped_program_count();
