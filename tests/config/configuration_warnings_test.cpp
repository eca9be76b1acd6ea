// Doubtful configurations: each kind of warning with its line, the values
// the loader reads staying the same, and files that must not be warned about.

#include "measure/config/configuration_warnings.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<ConfigWarning> warnings_of(const std::string& text, Configuration& config) {
    TempFolder dir;
    const std::string file = dir.write("w.cfg", text);
    std::string error_text;
    EXPECT_EQ(config.load_configuration(file, error_text), 0) << error_text;
    return configuration_warnings(config, file);
}

std::string all_text(const std::vector<ConfigWarning>& warnings) {
    std::string text;
    for (const ConfigWarning& w : warnings)
        text += std::to_string(w.line) + ": " + w.text + "\n";
    return text;
}

constexpr const char* channel_1 = "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\"\n";

struct WarningCase {
    const char* what;
    std::string file; // the doubtful key is on line 2
    const char* expected;
};

TEST(ConfigurationWarnings, EachDoubtfulKindIsNamedWithItsLine) {
    const WarningCase cases[] = {
        {"number field without a number", std::string(channel_1) + "JUMP_THRESHOLD=\"fifty\"\n",
         "JUMP_THRESHOLD: \"fifty\" is not a number; it reads as 0"},
        {"number with trailing text", "ENTRY_COMMON=\"t\"\nMEASUREMENT_INTERVAL=\"100us\"\n",
         "MEASUREMENT_INTERVAL: \"100us\" is not a number; it reads as 100"},
        {"interval beyond the longest block", "ENTRY_COMMON=\"t\"\nMEASUREMENT_INTERVAL=\"5e9\"\n",
         "MEASUREMENT_INTERVAL: 5000000000 us is longer than the longest interval, 4294967295 us; Start Stream "
         "refuses it"},
        {"fraction in a whole-number field", std::string(channel_1) + "MAV=\"2.5\"\n",
         "MAV: \"2.5\" is not a whole number; it reads as 2"},
        {"value item of a channel without entry",
         std::string(channel_1) + "ENTRY_PRINT=\"p\" VALUES_TO_FILE=\"av1;ma9\"\n",
         "VALUES_TO_FILE: ma9 names channel 9, which has no ENTRY_CHANNEL"},
        {"function operand of a channel without entry", std::string(channel_1) + "FUNCTION=\"1;av4\"\n",
         "FUNCTION: av4 names channel 4, which has no ENTRY_CHANNEL"},
        {"measured channel outside 1 to 10", std::string(channel_1) + "ENTRY_CHANNEL=\"11\" TYPE=\"1\" ACTION=\"1\"\n",
         "ENTRY_CHANNEL 11 is a measured channel, but the unit has channels 1 to 10 only"},
        {"condition outside the table", std::string(channel_1) + "ENTRY_PRINT=\"p\" CONDITION=\"7;1\"\n",
         "CONDITION: condition 7 is not one of 1 to 6; the entry never prints"},
        {"condition naming a channel without entry", std::string(channel_1) + "ENTRY_PRINT=\"p\" CONDITION=\"4;3\"\n",
         "CONDITION: condition 4 names channel 3, which has no ENTRY_CHANNEL"},
        {"key without effect", std::string(channel_1) + "SAVE_MAV=\"1\"\n", "SAVE_MAV is read but has no effect"},
        {"threshold field shows a fraction rounded", std::string(channel_1) + "JUMP_THRESHOLD=\"12.6\"\n",
         "JUMP_THRESHOLD: 12.6 cannot be shown exactly in the threshold field; it streams as 13"},
        {"threshold beyond what the loaded value holds", std::string(channel_1) + "JUMP_THRESHOLD=\"16777217\"\n",
         "JUMP_THRESHOLD: 16777217 cannot be shown exactly in the threshold field; it streams as 16777216"},
        {"threshold beyond the field's range", std::string(channel_1) + "JUMP_THRESHOLD=\"-1e12\"\n",
         "JUMP_THRESHOLD: -1000000000000 cannot be shown exactly in the threshold field; it streams as -2147483648"},
        {"moving average beyond the largest", std::string(channel_1) + "MAV=\"2000000000\"\n",
         "MAV: a moving average of 2e+09 values is above the largest, 10000000 (80 MB); the stream does not start"},
        {"frequency smoothing beyond the largest", std::string(channel_1) + "VAL_FOR_FREQUENCY_CALC=\"0;10000001;1\"\n",
         "VAL_FOR_FREQUENCY_CALC: a moving average of 1e+07 values is above the largest, 10000000 (80 MB); the "
         "stream does not start"},
        {"negative minimum interval of an alarm", std::string(channel_1) + "MAV_ALARM=\"1;5;1;-3;true\"\n",
         "MAV_ALARM: the minimum interval -3 is negative; the alarm repeats in every row"},
    };
    for (const WarningCase& c : cases) {
        Configuration config;
        const std::vector<ConfigWarning> warnings = warnings_of(c.file, config);
        ASSERT_EQ(warnings.size(), 1u) << c.what << "\n" << all_text(warnings);
        EXPECT_EQ(warnings[0].line, 2) << c.what;
        EXPECT_EQ(warnings[0].text, c.expected) << c.what;
    }
}

TEST(ConfigurationWarnings, TheLoadedValuesStayWhatTheLoaderReads) {
    Configuration config;
    const auto warnings =
        warnings_of(std::string(channel_1) + "JUMP_THRESHOLD=\"fifty\" MAV_ALARM=\"1;5;1;-3;x\"\n", config);
    EXPECT_EQ(warnings.size(), 2u) << all_text(warnings);
    // "fifty" reads as 0 and replaces the default of 88888; a warning does not bring the default
    // back.
    EXPECT_EQ(config.channels[1].jump_threshold, 0.0f);
    EXPECT_EQ(config.channels[1].alarms.at(0).min_seconds, -3);
}

TEST(ConfigurationWarnings, SoundFilesGiveNone) {
    Configuration config;
    const auto warnings = warnings_of(
        "ENTRY_COMMON=\"t\" MEASUREMENT_INTERVAL=\" 1e2 \" MIN_FREE_DISK_SPACE=\"/tmp;10\"\n"
        "ENTRY_CHANNEL=\"1\" TYPE=\"1\" ACTION=\"1\" JUMP_THRESHOLD=\"-25\" MAV=\"8\"\n"
        "ENTRY_CHANNEL=\"2\" TYPE=\"1\" ACTION=\"0\" JUMP_THRESHOLD=\"2.5\"\n"
        "ENTRY_CHANNEL=\"11\" TYPE=\"2\" ACTION=\"1\" START_VALUE=\"av1:2\" FUNCTION=\"3;0.5\"\n"
        "ENTRY_PRINT=\"p\" CONDITION=\"4;1\" VALUES_TO_FILE=\"av1:2;ma1;fr11;2.5:3\" CLEAR_MAVS=\"1;11\"\n",
        config);
    EXPECT_TRUE(warnings.empty()) << all_text(warnings);
}

TEST(ConfigurationWarnings, WarningLineNamesFileAndLine) {
    // The newline inside the text becomes a space, so one warning stays one line of output.
    EXPECT_EQ(config_warning_line("m.cfg", ConfigWarning{7, "MAV: x\ny"}), "m.cfg: line 7: warning: MAV: x y");
}

} // namespace
