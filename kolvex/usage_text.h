#pragma once
// The usage text the checker prints when it is given too few arguments.

#include "kolvex/console_output.h"

// Prints the 62 lines, flushing after each.
void print_usage(ConsoleOutput& console);
