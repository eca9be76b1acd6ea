#pragma once
// The headless run of measure: a Session with ConsoleEvents, opened as the
// window would open it, started from the command line's options, watched
// and stopped without a window. Returns the exit status (headless_options.h).

#include "measure/headless/headless_options.h"

int run_headless(const HeadlessOptions& options);

// Parses the command line and runs; prints the help or the error itself.
int headless_main(int argc, const char* const* argv);
