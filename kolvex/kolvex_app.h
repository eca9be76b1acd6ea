#pragma once
// The checker program: banner, command line, usage text or run.

class ConsoleOutput;

// Returns the exit status: 1 after the usage text, else that of run_check.
int kolvex_main(int argc, const char* const* argv, ConsoleOutput& console);
