#pragma once
// The single-channel test (command 3): for the duration set in the window it
// reads one channel as often as the unit answers, times every reading,
// counts those faster than the maximum delay ("in time") and the others
// ("off time"), keeps them in the channel's TestSeries and, when the user
// says so, appends them to the test file. Runs on the window thread and
// holds the window until it is done; the run state is not touched.

#include "measure/window/measure_dlg.h"
#include "measure/window/test_series.h"

#include <string>

// The test file, in the current directory.
constexpr const char* single_test_file_name = "Measure_single_test.txt";

// The channel of the test: the first of 1..9 whose check box is ticked, else 10.
int single_test_channel(WindowPort& window);

// Results of one run, for whoever wants to show more.
struct SingleTestResult {
    bool started = false; // false when the duration was refused
    int channel = 0;
    unsigned long in_time = 0;
    unsigned long off_time = 0;
    bool saved = false;
};

SingleTestResult test_single_channel(MeasureDlg& dlg, TestSeriesSet& test_series,
                                     const std::string& file_name = single_test_file_name);
