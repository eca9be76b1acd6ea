#pragma once
// The checker's seven positional arguments: filename, actions, jump_values,
// [extract_string], [line_range], [frequency_pars], [interval].

#include "kolvex/check_settings.h"
#include "kolvex/console_output.h"

// Fills `settings` from argv[1..] and prints the echo lines of what was
// understood. Returns false, printing nothing, when fewer than three
// arguments are given (the caller then prints the usage text).
bool parse_command_line(int argc, const char* const* argv, CheckSettings& settings, ConsoleOutput& console);
