// The check-mode report: a stable layout (compared whole, so that any change
// of it is a deliberate one) and the error path.

#include "measure/config/configuration_report.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Opening channel 1 first makes the loader create channel 0 with defaults, so the report shows an
// untouched channel beside a filled one. The title holds a real tab, which the report must not
// print raw.
constexpr const char* small_config =
    "ENTRY_COMMON=\"Bench\tA\" MIN_FREE_DISK_SPACE=\"/data;7\"\n"
    "ENTRY_CHANNEL=\"1\" TYPE=\"2\" ACTION=\"1\" NAME=\"sum\" START_VALUE=\"av0\" FUNCTION=\"3;2.5\"\n"
    " MAV=\"4\" MAV_ALARM=\"1;2.5;3;60;run me\" VAL_FOR_FREQUENCY_CALC=\"4322;4331;12.5\"\n"
    "ENTRY_PRINT=\"out\" FILENAME=\"o.txt\" CONDITION=\"5;10\" PRINT_TIME=\"7\"\n"
    " VALUES_TO_FILE=\"av1:2;ma1;7\" CLEAR_MAVS=\"1;0\"\n";

constexpr const char* small_report =
    "configuration file: \"@\"\n"
    "common\n"
    "  title: \"Bench\\x09A\"\n"
    "  log_filename: \"c:\\Measrue.log\"\n"
    "  raw_data_filename: \"c:\\Measure_rd.txt\"\n"
    "  raw_data_max_size: 2000000000\n"
    "  raw_data_rotate: none\n"
    "  compress_parts: none\n"
    "  keep_parts_days: no limit\n"
    "  keep_parts_bytes: no limit\n"
    "  measurement_interval: 100\n"
    "disk_space_limits: 1\n"
    "  path \"/data\" minimum 7 MB\n"
    "channels: 2\n"
    "  channel 0\n"
    "    name: \"unknown\"\n"
    "    unit: \"unknown\"\n"
    "    type: 0\n"
    "    action: 0  (intake only)\n"
    "    start_value: none  (no value)\n"
    "    functions: 0\n"
    "    mav_size: 0\n"
    "    jump_threshold: 88888\n"
    "    frequency_mode: 4321  (no frequency)\n"
    "    frequency_count: 0\n"
    "    frequency_factor: 1e-05\n"
    "    alarms: 0\n"
    "    reset_mav: 0\n"
    "    save_value: 0\n"
    "    save_mav: 0\n"
    "    disp_value: 0;0\n"
    "    disp_mav: 0;0\n"
    "  channel 1\n"
    "    name: \"sum\"\n"
    "    unit: \"unknown\"\n"
    "    type: 2  (computed)\n"
    "    action: 1  (evaluated)\n"
    "    start_value: av0:-6  (actual value of channel 0)\n"
    "    functions: 1\n"
    "      operation 3 operand 2.5:0  (number)\n"
    "    mav_size: 4\n"
    "    jump_threshold: 88888\n"
    "    frequency_mode: 4322  (cross level: MAV)\n"
    "    frequency_count: 4331  (adaptive)\n"
    "    frequency_factor: 12.5\n"
    "    alarms: 1\n"
    "      direction 1 threshold 2.5 actions 3 min_seconds 60 program \"run me\"\n"
    "    reset_mav: 0\n"
    "    save_value: 0\n"
    "    save_mav: 0\n"
    "    disp_value: 0;0\n"
    "    disp_mav: 0;0\n"
    "prints: 1\n"
    "  print 0\n"
    "    name: \"out\"\n"
    "    filename: \"o.txt\"\n"
    "    max_file_size: 2000000000\n"
    "    rotate: none\n"
    "    condition: 5;10  (points since the last line)\n"
    "    print_time: 7  (point number)\n"
    "    values_to_file: 3\n"
    "      av1:2  (actual value of channel 1)\n"
    "      ma1:-6  (moving average of channel 1)\n"
    "      7:-6  (number)\n"
    "    values_to_dlg: 0\n"
    "    clear_mavs: 1;0\n";

TEST(ConfigurationReport, HasTheStableLayout) {
    TempFolder dir;
    const std::string file = dir.write("small.cfg", small_config);
    std::ostringstream out, err;
    ASSERT_EQ(run_configuration_check(file, out, err), 0) << err.str();
    const std::string report = small_report;
    const std::size_t at = report.find('@');
    ASSERT_NE(at, std::string::npos);
    const std::string expected = report.substr(0, at) + file + report.substr(at + 1);
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(err.str(), "");
}

TEST(ConfigurationReport, FailedLoadWritesOnlyTheErrorLine) {
    TempFolder dir;
    const std::string file = dir.write("bad.cfg", "ENTRY_PRINT=\"p\" CONDITION=\"1\"\nCOLOR=\"red\"\n");
    std::ostringstream out, err;
    EXPECT_EQ(run_configuration_check(file, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "OS error -1 for file " + file + ": Illegal print subentry keyword in line 2: COLOR: \n");
}

TEST(ConfigurationReport, ValueSpecTextShowsEveryKind) {
    // The initializer order is number, second, kind, which differs from the order of the arguments
    // in the loader test's expect_spec.
    EXPECT_EQ(value_spec_text(ValueSpec{3.0f, 2.0f, vt_actual_value}), "av3:2");
    EXPECT_EQ(value_spec_text(ValueSpec{2.0f, -6.0f, vt_moving_average}), "ma2:-6");
    EXPECT_EQ(value_spec_text(ValueSpec{1.0f, 0.0f, vt_frequency}), "fr1:0");
    EXPECT_EQ(value_spec_text(ValueSpec{2.5f, 3.0f, vt_plain_number}), "2.5:3");
    // A ValueSpec without a kind prints as one word, and its numbers are left out.
    EXPECT_EQ(value_spec_text(ValueSpec{}), "none");
}

} // namespace
