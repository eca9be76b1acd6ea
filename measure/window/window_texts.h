/*
 * Holds the window's fixed texts as compile-time constants, with no state and no order of calls.
 * Some of the combo items are also data: MeasureDlg finds the request interval by reading the
 * number at the start of the selected item. For the raw data mode and the debug levels it passes
 * on the selected position instead, so the order of those lists carries the meaning. Rewording or
 * reordering items can therefore change what the session is told.
 */
#pragma once
// Texts of the main window that the logic and every realisation share: the
// items of the setting combos, the captions and the system menu entry.

#include "measure/acquisition/session_events.h" // the captions

#include <array>

namespace window_text {
constexpr const char* caption = program_caption;
constexpr const char* caption_exe = program_file_caption;
// The help button's answer: this build has no help file.
constexpr const char* no_help = "There is no help file for Measure.";
// Ends the window title while the simulated unit stands in for the DrDAQ.
constexpr const char* simulated_title_suffix = " - simulated unit";
// The & marks the menu mnemonic. The literal is split after \xBC because a hexadecimal escape
// takes in all hex digits that follow, and the b and e of "ber" would be read as part of it.
constexpr const char* about_menu_entry =
    "Inf&o \xC3\xBC"
    "ber Measure...";

// Each item must start with its number of milliseconds, since that is what
// MeasureDlg::apply_request_interval reads.
inline constexpr std::array<const char*, 10> request_interval_items = {
    "1        millisec", "2        millisec", "5        millisec", "10      millisec", "20      millisec",
    "50      millisec",  "100    millisec",   "200    millisec",   "500    millisec",  "1000  millisec"};

// The leading number is the time between two measurements in microseconds, and the rest is the
// matching rate: 20000 gives 1000000 / 20000 = 50 per second. The last one, 3600000000, does not
// fit a signed 32-bit integer.
inline constexpr std::array<const char*, 21> interval_items = {"1            1000 meas / millisec",
                                                               "10            100 meas / millisec",
                                                               "20              50 meas / millisec",
                                                               "50              20 meas / millisec",
                                                               "100            10 meas / millisec",
                                                               "200              5 meas / millisec",
                                                               "500              2 meas / millisec",
                                                               "1000            1 meas / millisec",
                                                               "2000        500 meas / sec",
                                                               "5000        200 meas / sec",
                                                               "10000      100 meas / sec",
                                                               "20000        50 meas / sec",
                                                               "50000        20 meas / sec",
                                                               "100000      10 meas / sec",
                                                               "200000        5 meas / sec",
                                                               "500000        2 meas / sec",
                                                               "1000000      1 meas / sec",
                                                               "6000000    10 meas / min",
                                                               "60000000    1 meas / min",
                                                               "360000000 10 meas / h",
                                                               "3600000000 1 meas / h"};

// The digit in front repeats the item's index, which is the value the session receives. A new item
// in the middle would shift the modes after it.
inline constexpr std::array<const char*, 3> raw_data_items = {"0   no", "1   only suspicious data", "2   all data"};

// Here too index and leading digit must agree; the screen level and the file level both use the
// index as the level.
inline constexpr std::array<const char*, 5> debug_level_items = {
    "0   no debug output", "1   important messages", "2   minor problems (jump, )", "3   data telling the progress",
    "4   detailed data for error search"};
} // namespace window_text
