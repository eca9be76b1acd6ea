#pragma once
// run_check: one pass over the input file with the line checks, the progress
// line and the summary.

#include "kolvex/check_settings.h"

class ConsoleOutput;

// Exit status of the run: 2 when the input file cannot be opened (its message
// is then all that is printed), else 0 whatever the run found or failed on.
int run_check(const CheckSettings& settings, ConsoleOutput& console);
