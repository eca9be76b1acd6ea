#pragma once
// The check mode of Measure: loads a configuration file as the window does
// and shows what was understood, in a stable layout meant for people and for
// comparing two runs with diff.

#include "measure/config/configuration.h"

#include <iosfwd>
#include <string>

// The whole configuration as text: common settings, disk-space limits, every
// channel entry with every field, every print entry with its condition, time
// column and value items. `file_name` is shown in the first line (empty: none).
std::string configuration_report(const Configuration& config, const std::string& file_name);

// A ValueSpec in the notation of the configuration file, with its decimals:
// 'av3:2', 'ma2:-6', 'fr1:-6', '2.5:3'; one of no kind shows as 'none'.
std::string value_spec_text(const ValueSpec& spec);

// Loads `file_name` (nothing when empty, so the defaults show) and writes the
// report to `out` and each warning of the file as one line to `err`,
// returning 0 (with `strict`: 1 when there was a warning); or writes the
// loader's error text as one line to `err` and returns 1.
int run_configuration_check(const std::string& file_name, std::ostream& out, std::ostream& err, bool strict = false);
