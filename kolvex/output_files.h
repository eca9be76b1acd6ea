#pragma once
// The run's four output files, named after the input file, each opened for
// appending (created when missing, never truncated, others may read but not
// write while the run holds it) and begun with its own first line.

#include "common/text_file.h"
#include "kolvex/check_outputs.h"
#include "kolvex/check_settings.h"

#include <string>

class ConsoleOutput;

std::string jump_file_name(const CheckSettings& settings);
std::string extract_file_name(const CheckSettings& settings);
std::string lines_file_name(const CheckSettings& settings);
std::string frequency_file_name(const CheckSettings& settings);

class OutputFiles {
public:
    // Opens the files the actions ask for, in the order J, E, L, F, and
    // prints for each whether it opened. A file that fails stays closed.
    void open(const CheckSettings& settings, const CheckActions& actions, ConsoleOutput& console);
    // The open files, for the line checks (`console` filled in too).
    CheckOutputs outputs(ConsoleOutput& console);
    // Hands every buffered record to the system. Raises FileError.
    void flush();
    // Closes every file; a failure is printed, the others are still closed.
    // Safe to call twice.
    void close(ConsoleOutput& console);

private:
    TextFile jump_;
    TextFile extract_;
    TextFile lines_;
    TextFile frequency_;
};
