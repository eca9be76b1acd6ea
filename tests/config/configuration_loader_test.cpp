// The loader against real files: every key, the multi-value parameters, the
// clamps, the carried-over decimals, repeated blocks, each error with its
// text, and what a failed load keeps.

#include "common/text_file.h"
#include "measure/config/configuration.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

// What one call of load_configuration gives back: 0 with an empty text, or 27401 with the message.
struct Loaded {
    int result = 0;
    std::string error_text;
};

// Writes the content to m.cfg and loads it. The configuration belongs to the caller, so a test can
// look at what a failed load left in it. LoaderRejects builds the same file name for its messages,
// so the two must agree.
Loaded load(Configuration& config, const TempFolder& dir, const std::string& content) {
    Loaded loaded;
    // A leftover text from before the call; a successful load has to clear it, which LoaderAccepts
    // checks.
    loaded.error_text = "stale";
    loaded.result = config.load_configuration(dir.write("m.cfg", content), loaded.error_text);
    return loaded;
}

// Compares a value specification. For channel values number is the channel index, for a plain
// number it is the value itself; second is the part after the colon.
void expect_spec(const ValueSpec& spec, int vt_type, float number, float second) {
    EXPECT_EQ(spec.vt_type, vt_type);
    EXPECT_FLOAT_EQ(spec.number, number);
    EXPECT_FLOAT_EQ(spec.second, second);
}

TEST(ConfigurationDefaults, AreThoseOfAnUnloadedConfiguration) {
    const Configuration config;
    EXPECT_EQ(config.title, "");
    // The spelling is part of the default; the check mode without a file prints it and is tested
    // for the same text.
    EXPECT_EQ(config.log_filename, "c:\\Measrue.log");
    EXPECT_EQ(config.raw_data_filename, "c:\\Measure_rd.txt");
    // The default equals the upper limit to which the loader clamps file sizes.
    EXPECT_EQ(config.raw_data_max_size, 2000000000.0);
    EXPECT_EQ(config.measurement_interval, 100.0);
    EXPECT_TRUE(config.channels.empty() && config.prints.empty() && config.disk_space_limits.empty());

    const ChannelEntry channel;
    EXPECT_EQ(channel.name, "unknown");
    EXPECT_EQ(channel.unit, "unknown");
    EXPECT_EQ(channel.jump_threshold, 88888.0f);
    EXPECT_EQ(channel.frequency_mode, 4321.0f);
    // Compared exactly, which works because the literals carry the f suffix; 0.00001 as a double
    // would not equal the stored float.
    EXPECT_EQ(channel.frequency_factor, 0.00001f);
    EXPECT_EQ(channel.mav_window, 0u);
    // vt_none tells a start value that was not given from START_VALUE="0", which would be a plain
    // number.
    expect_spec(channel.start_value, vt_none, 0.0f, 0.0f);

    const PrintEntry print;
    EXPECT_EQ(print.name, "not filled");
    EXPECT_EQ(print.max_file_size, 2000000000.0);
}

// One accepted file with its checks. std::function is needed since each lambda in the table has a
// type of its own.
struct LoadCase {
    const char* name;
    std::string content;
    std::function<void(const Configuration&)> check;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderAccepts : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoaderAccepts, AndAppliesTheKeys) {
    TempFolder dir;
    Configuration config;
    const Loaded loaded = load(config, dir, GetParam().content);
    // Stops here on a failed load, as the checks index into lists that might then be too short.
    ASSERT_EQ(loaded.result, 0) << loaded.error_text;
    EXPECT_EQ(loaded.error_text, "");
    GetParam().check(config);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderAccepts,
    ::testing::Values(
        LoadCase{"EmptyFileChangesNothing", "# only a comment\n",
                 [](const Configuration& c) {
                     // A file without entries is not an error: the load returns 0 and leaves the
                     // defaults in place.
                     EXPECT_EQ(c.log_filename, "c:\\Measrue.log");
                     EXPECT_TRUE(c.channels.empty());
                 }},
        LoadCase{"CommonKeys",
                 "ENTRY_COMMON=\"Lab 1\" MEASUREMENT_INTERVAL=\"250.5\" LOG_FILENAME=\"d.log\"\n"
                 "RAW_DATA_FILENAME=\"r.txt\" RAW_DATA_MAX_SIZE=\"1e6\"\n"
                 "MIN_FREE_DISK_SPACE=\"c:\\;;100\" MIN_FREE_DISK_SPACE=\"/data;5\"\n"
                 "METRICS_ADDRESS=\" 0.0.0.0:9100 \" MQTT_BROKER=\"broker.lab:1884\" MQTT_TOPIC=\"lab/room2\"\n",
                 [](const Configuration& c) {
                     // The blanks around the address are dropped.
                     EXPECT_EQ(c.metrics_address, "0.0.0.0:9100");
                     EXPECT_EQ(c.mqtt_broker, "broker.lab:1884");
                     EXPECT_EQ(c.mqtt_topic, "lab/room2");
                     EXPECT_EQ(c.title, "Lab 1");
                     // Given with a fraction, so the interval must not pass through an integer.
                     EXPECT_EQ(c.measurement_interval, 250.5);
                     EXPECT_EQ(c.log_filename, "d.log");
                     EXPECT_EQ(c.raw_data_filename, "r.txt");
                     EXPECT_EQ(c.raw_data_max_size, 1e6);
                     // Each MIN_FREE_DISK_SPACE adds a limit instead of replacing the one before.
                     ASSERT_EQ(c.disk_space_limits.size(), 2u);
                     // The parameter is split at semicolons and empty fields are left out, so
                     // "c:\;;100" has two fields, the path and 100.
                     EXPECT_EQ(c.disk_space_limits[0].path, "c:\\");
                     EXPECT_EQ(c.disk_space_limits[0].minimum, 100);
                     EXPECT_EQ(c.disk_space_limits[1].path, "/data");
                     EXPECT_EQ(c.disk_space_limits[1].minimum, 5);
                 }},
        LoadCase{"PartKeys",
                 "ENTRY_COMMON=\"\" RAW_DATA_ROTATE=\" Daily \" COMPRESS_PARTS=\"zstd;9\"\n"
                 "KEEP_PARTS_DAYS=\"7.5\" KEEP_PARTS_BYTES=\"5e9\"\n"
                 "ENTRY_PRINT=\"a\" ROTATE=\"hourly\"\n"
                 "ENTRY_PRINT=\"b\" ROTATE=\"15\"\n"
                 "ENTRY_PRINT=\"c\"\n",
                 [](const Configuration& c) {
                     // " Daily " is accepted in spite of the blanks and the capital letter.
                     // Rotation is stored in minutes: a day is 24 * 60 = 1440, hourly is 60, and a
                     // bare number such as 15 is taken as it is.
                     EXPECT_EQ(c.raw_data_rotate.minutes, 1440);
                     EXPECT_EQ(c.part_keeping.compression, PartCompression::zstd);
                     EXPECT_EQ(c.part_keeping.compression_level, 9);
                     EXPECT_EQ(c.part_keeping.keep_days, 7.5);
                     EXPECT_EQ(c.part_keeping.keep_bytes, 5e9); // not clamped like a file size
                     EXPECT_EQ(c.prints[0].rotate.minutes, 60);
                     EXPECT_EQ(c.prints[1].rotate.minutes, 15);
                     // A print entry without ROTATE does not rotate, whatever the entries around
                     // it or the raw data file are set to.
                     EXPECT_FALSE(c.prints[2].rotate.active());
                 }},
        LoadCase{"NoPartKeysKeepEverythingAsItWas", "ENTRY_COMMON=\"\" COMPRESS_PARTS=\"zstd\"\n",
                 [](const Configuration& c) {
                     EXPECT_FALSE(c.raw_data_rotate.active());
                     // Without a second field the level is 3; "zstd;9" in the case above sets it
                     // to 9.
                     EXPECT_EQ(c.part_keeping.compression_level, 3);
                     // Choosing a compression alone puts no limit on the parts that are kept.
                     EXPECT_FALSE(c.part_keeping.limits_parts());
                 }},
        LoadCase{"FileSizesAreClampedFromAboveOnly",
                 "ENTRY_COMMON=\"\" RAW_DATA_MAX_SIZE=\"5e9\"\n"
                 "ENTRY_PRINT=\"a\" MAX_FILE_SIZE=\"1e300000\"\n"
                 "ENTRY_PRINT=\"b\" MAX_FILE_SIZE=\"-1\"\n"
                 "ENTRY_PRINT=\"c\" MAX_FILE_SIZE=\"2000000000\"\n",
                 [](const Configuration& c) {
                     // 5e9 is above the limit and becomes 2000000000.
                     EXPECT_EQ(c.raw_data_max_size, 2000000000.0);
                     // 1e300000 is beyond the range of a double and must still end at the limit,
                     // so the clamp has to cope with an overflowed number.
                     EXPECT_EQ(c.prints[0].max_file_size, 2000000000.0);
                     // There is no lower limit, so a negative size is stored unchanged.
                     EXPECT_EQ(c.prints[1].max_file_size, -1.0);
                     EXPECT_EQ(c.prints[2].max_file_size, 2000000000.0);
                 }},
        LoadCase{"ChannelIndexMakesDefaultEntriesUpToIt", "ENTRY_CHANNEL=\"3\"",
                 [](const Configuration& c) {
                     // Index 3 needs the entries 0 to 3, so three default entries are made along
                     // with the one named.
                     ASSERT_EQ(c.channels.size(), 4u);
                     EXPECT_EQ(c.channels[3].name, "unknown");
                 }},
        LoadCase{"ChannelIndexWithoutDigitsIsZero", "ENTRY_CHANNEL=\"abc\" NAME=\"zero\"",
                 [](const Configuration& c) {
                     // A text without digits reads as 0 and not as an error, so the key addresses
                     // channel 0. The next case goes to the other end: " 999", with its leading
                     // blank skipped, is the highest index and makes 1000 entries.
                     ASSERT_EQ(c.channels.size(), 1u);
                     EXPECT_EQ(c.channels[0].name, "zero");
                 }},
        LoadCase{"HighestChannelIndex", "ENTRY_CHANNEL=\" 999\"",
                 [](const Configuration& c) { EXPECT_EQ(c.channels.size(), 1000u); }},
        LoadCase{"ChannelKeys",
                 "ENTRY_CHANNEL=\"2\"\n TYPE=\"2\" NAME=\"sum\" UNIT=\"V\" ACTION=\"1\" RESET_MAV=\"3\"\n"
                 " START_VALUE=\"av1\" FUNCTION=\"3;2.5\" FUNCTION=\"1;ma0:2\" MAV=\"4\"\n"
                 " MAV_ALARM=\"1;2.5;3;60;  notepad.exe \" MAV_ALARM=\"-1;-0.5;2;0;x\"\n"
                 " SAVE_VALUE=\"1\" SAVE_MAV=\"2\" DISP_VALUE=\"1\" DISP_MAV=\"4;5\"\n"
                 " JUMP_THRESHOLD=\"150\" VAL_FOR_FREQUENCY_CALC=\"4322;4331;12.5\"\n",
                 [](const Configuration& c) {
                     ASSERT_EQ(c.channels.size(), 3u);
                     const ChannelEntry& e = c.channels[2];
                     EXPECT_EQ(e.type, 2);
                     EXPECT_EQ(e.name, "sum");
                     EXPECT_EQ(e.unit, "V");
                     EXPECT_EQ(e.action, 1);
                     EXPECT_EQ(e.reset_mav, 3);
                     // Without a colon part a channel value gets -6 as second, while a plain
                     // number, as in the first function below, gets 0.
                     expect_spec(e.start_value, vt_actual_value, 1.0f, -6.0f);
                     // FUNCTION may be repeated; the functions are kept in the order of the file.
                     ASSERT_EQ(e.functions.size(), 2u);
                     // The first field is the operation and the second the operand: "3;2.5" is
                     // operation 3 with the number 2.5, "1;ma0:2" operation 1 with the moving
                     // average of channel 0.
                     EXPECT_EQ(e.functions[0].operation, 3);
                     expect_spec(e.functions[0].operand, vt_plain_number, 2.5f, 0.0f);
                     EXPECT_EQ(e.functions[1].operation, 1);
                     expect_spec(e.functions[1].operand, vt_moving_average, 0.0f, 2.0f);
                     EXPECT_EQ(e.mav_size, 4);
                     // A positive MAV sets both the stored number and the window; the case after
                     // this one shows them drift apart.
                     EXPECT_EQ(e.mav_window, 4u);
                     ASSERT_EQ(e.alarms.size(), 2u);
                     // The five fields are direction, threshold, actions, least seconds and
                     // program, in this order. Blanks around the program name are dropped.
                     EXPECT_EQ(e.alarms[0].direction, 1);
                     EXPECT_EQ(e.alarms[0].threshold, 2.5);
                     EXPECT_EQ(e.alarms[0].actions, 3);
                     EXPECT_EQ(e.alarms[0].min_seconds, 60);
                     EXPECT_EQ(e.alarms[0].program, "notepad.exe");
                     // Direction and threshold both keep their sign.
                     EXPECT_EQ(e.alarms[1].direction, -1);
                     EXPECT_EQ(e.alarms[1].threshold, -0.5);
                     EXPECT_EQ(e.save_value, 1);
                     EXPECT_EQ(e.save_mav, 2);
                     // One field fills only the first element and the second stays 0; "4;5" on the
                     // next line fills both. The extra parentheses keep the macro from splitting
                     // its arguments at the comma in the braces.
                     EXPECT_EQ(e.disp_value, (std::array<int, 2>{1, 0}));
                     EXPECT_EQ(e.disp_mav, (std::array<int, 2>{4, 5}));
                     EXPECT_EQ(e.jump_threshold, 150.0f);
                     // The three fields replace mode, count and factor together; the default mode
                     // was 4321.
                     EXPECT_EQ(e.frequency_mode, 4322.0f);
                     EXPECT_EQ(e.frequency_count, 4331);
                     EXPECT_EQ(e.frequency_factor, 12.5f);
                 }},
        LoadCase{"NegativeMavKeepsTheWindowSize", "ENTRY_CHANNEL=\"0\" MAV=\"5\" MAV=\"-3\"",
                 [](const Configuration& c) {
                     EXPECT_EQ(c.channels[0].mav_size, -3);
                     // The second MAV replaces the stored number with -3, but a negative number
                     // does not become a window, so the 5 set before stays. Code that uses these
                     // fields cannot take them to be equal.
                     EXPECT_EQ(c.channels[0].mav_window, 5u);
                 }},
        LoadCase{"PrintKeys",
                 "ENTRY_PRINT=\"out\" FILENAME=\"o.txt\" MAX_FILE_SIZE=\"1000\" CONDITION=\"3;1.5\"\n"
                 "PRINT_TIME=\"7\" VALUES_TO_FILE=\"av1:2;ma1;5\" VALUES_TO_DLG=\"MA2:1;fr2\"\n"
                 "CLEAR_MAVS=\"1;;3\" CLEAR_MAVS=\"-4\"\n"
                 "ENTRY_PRINT=\"two\" CONDITION=\"5\"\n",
                 [](const Configuration& c) {
                     ASSERT_EQ(c.prints.size(), 2u);
                     const PrintEntry& p = c.prints[0];
                     EXPECT_EQ(p.name, "out");
                     EXPECT_EQ(p.filename, "o.txt");
                     EXPECT_EQ(p.max_file_size, 1000.0);
                     // "3;1.5" holds the condition and its value. The second entry gives the
                     // condition alone, and its value stays 0.
                     EXPECT_EQ(p.condition, 3);
                     EXPECT_EQ(p.condition_value, 1.5);
                     EXPECT_EQ(p.print_time, 7);
                     ASSERT_EQ(p.values_to_file.size(), 3u);
                     expect_spec(p.values_to_file[0], vt_actual_value, 1.0f, 2.0f);
                     expect_spec(p.values_to_file[1], vt_moving_average, 1.0f, -6.0f);
                     // The plain 5 has no colon part of its own and takes over the -6 left by ma1
                     // before it.
                     expect_spec(p.values_to_file[2], vt_plain_number, 5.0f, -6.0f);
                     ASSERT_EQ(p.values_to_dlg.size(), 2u);
                     // MA2 in capitals is read like ma2.
                     expect_spec(p.values_to_dlg[0], vt_moving_average, 2.0f, 1.0f);
                     expect_spec(p.values_to_dlg[1], vt_frequency, 2.0f, -6.0f);
                     // The empty field in "1;;3" is left out, and the second CLEAR_MAVS is
                     // appended to the same list.
                     EXPECT_EQ(p.clear_mavs, (std::vector<int>{1, 3, -4}));
                     EXPECT_EQ(c.prints[1].name, "two");
                     EXPECT_EQ(c.prints[1].condition, 5);
                     EXPECT_EQ(c.prints[1].condition_value, 0.0);
                 }},
        LoadCase{"DecimalsCarryOverWithinOneKeyOnly",
                 "ENTRY_PRINT=\"p\" VALUES_TO_FILE=\"av1;2.5:3;7\" VALUES_TO_FILE=\"8\"",
                 [](const Configuration& c) {
                     // Within one key a plain number without a colon part keeps the second of the
                     // value before it: av1 sets -6, 2.5:3 sets 3, and 7 goes on with 3.
                     const auto& specs = c.prints[0].values_to_file;
                     ASSERT_EQ(specs.size(), 4u);
                     expect_spec(specs[0], vt_actual_value, 1.0f, -6.0f);
                     expect_spec(specs[1], vt_plain_number, 2.5f, 3.0f);
                     expect_spec(specs[2], vt_plain_number, 7.0f, 3.0f);
                     // The second VALUES_TO_FILE adds to the same list but starts again from 0, so
                     // 8 does not inherit the 3. START_VALUE differs, as the next case shows: it
                     // is one stored value, so "1:4" followed by "2.5" gives 2.5 with the 4 still
                     // in place.
                     expect_spec(specs[3], vt_plain_number, 8.0f, 0.0f);
                 }},
        LoadCase{"StartValueKeepsItsDecimalsForAPlainNumber",
                 "ENTRY_CHANNEL=\"0\" START_VALUE=\"1:4\" START_VALUE=\"2.5\"",
                 [](const Configuration& c) { expect_spec(c.channels[0].start_value, vt_plain_number, 2.5f, 4.0f); }},
        LoadCase{"RepeatedBlocksChangeTheSameSettings",
                 "ENTRY_COMMON=\"first\" LOG_FILENAME=\"a.log\"\n"
                 "ENTRY_CHANNEL=\"1\" NAME=\"x\" FUNCTION=\"1;1\"\n"
                 "ENTRY_COMMON=\"second\" MIN_FREE_DISK_SPACE=\"/;1\"\n"
                 "ENTRY_CHANNEL=\"1\" UNIT=\"mV\" FUNCTION=\"2;2\" NAME=\"y\"\n",
                 [](const Configuration& c) {
                     // A repeated block goes on with the same settings. Single values such as the
                     // title are replaced, and LOG_FILENAME, not named again, stays as it was.
                     EXPECT_EQ(c.title, "second");
                     EXPECT_EQ(c.log_filename, "a.log");
                     // Channel 1 appears twice but is one entry, found by its index; a repeated
                     // ENTRY_PRINT makes a new entry instead.
                     ASSERT_EQ(c.channels.size(), 2u);
                     EXPECT_EQ(c.channels[1].name, "y");
                     EXPECT_EQ(c.channels[1].unit, "mV");
                     // Lists grow over the blocks: one function from each of the two.
                     EXPECT_EQ(c.channels[1].functions.size(), 2u);
                 }},
        LoadCase{"LenientNumbers",
                 "ENTRY_COMMON=\"\" MEASUREMENT_INTERVAL=\"  -1.5e2xyz\"\n"
                 "ENTRY_CHANNEL=\"0\" TYPE=\" +7.9\" ACTION=\"x1\" JUMP_THRESHOLD=\"1e99\" "
                 "MAV_ALARM=\"1;.5e;2;99999999999;p\"",
                 [](const Configuration& c) {
                     // Leading blanks are skipped and reading stops at the first character that
                     // does not fit, so "  -1.5e2xyz" is -1.5 * 100 = -150.
                     EXPECT_EQ(c.measurement_interval, -150.0);
                     // An integer ends at the decimal point: " +7.9" is cut to 7 and not rounded
                     // to 8.
                     EXPECT_EQ(c.channels[0].type, 7);
                     EXPECT_EQ(c.channels[0].action, 0);
                     // 1e99 fits a double but not a float, whose largest value is about 3.4e38, so
                     // it becomes infinity.
                     EXPECT_EQ(c.channels[0].jump_threshold, std::numeric_limits<float>::infinity());
                     // In ".5e" no digits follow the e, so it is no exponent and the number ends
                     // before it.
                     EXPECT_EQ(c.channels[0].alarms[0].threshold, 0.5);
                     // 99999999999 is above the int range and stops at the largest int instead of
                     // wrapping round.
                     EXPECT_EQ(c.channels[0].alarms[0].min_seconds, std::numeric_limits<int>::max());
                 }}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct ErrorCase {
    const char* name;
    std::string content;
    std::string message; // the text after "OS error -1 for file "; "@" stands for the file name
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderRejects : public ::testing::TestWithParam<ErrorCase> {};

// Whichever rule a row breaks, the load returns the same 27401, so only the text tells the causes
// apart.
TEST_P(LoaderRejects, WithResult27401AndTheErrorText) {
    TempFolder dir;
    Configuration config;
    const Loaded loaded = load(config, dir, GetParam().content);
    std::string message = GetParam().message;
    // Replaces each @ and searches again from the front, so the path put in must not contain an @
    // itself.
    for (std::size_t at; (at = message.find('@')) != std::string::npos;)
        message.replace(at, 1, dir.file("m.cfg"));
    EXPECT_EQ(loaded.result, 27401);
    // The system error text is empty for -1, which leaves the colon and blank at the end.
    EXPECT_EQ(loaded.error_text, "OS error -1 for file " + message + ": ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderRejects,
    ::testing::Values(ErrorCase{"UnknownEntryKey", "ENTRY_COMMON=\"\"\n\nENTRY_FOO=\"1\"",
                                "@: Illegal entry keyword in line 3: ENTRY_FOO"},
                      ErrorCase{"KeyBeforeAnyEntry", "TYPE=\"1\"", "@: Illegal entry keyword in line 1: TYPE"},
                      ErrorCase{"ChannelIndexTooHigh", "ENTRY_CHANNEL=\"1000\"",
                                "Illegal index 1000 for keyword ENTRY_CHANNEL in line 1 of configuration file @"},
                      ErrorCase{"ChannelIndexNegative", "\nENTRY_CHANNEL=\"-1\"",
                                "Illegal index -1 for keyword ENTRY_CHANNEL in line 2 of configuration file @"},
                      ErrorCase{"ChannelIndexHuge", "ENTRY_CHANNEL=\"99999999999999\"",
                                "Illegal index 2147483647 for keyword ENTRY_CHANNEL in line 1 of configuration file @"},
                      ErrorCase{"UnknownPrintKey", "ENTRY_PRINT=\"p\" filename=\"x\"",
                                "@: Illegal print subentry keyword in line 1: filename"},
                      ErrorCase{"UnknownChannelKey", "ENTRY_CHANNEL=\"0\"\n COLOR=\"red\"",
                                "@: Illegal channel subentry keyword in line 2: COLOR"},
                      ErrorCase{"CommonKeyInChannelBlock", "ENTRY_CHANNEL=\"0\" LOG_FILENAME=\"x\"",
                                "@: Illegal channel subentry keyword in line 1: LOG_FILENAME"},
                      ErrorCase{"AlarmWithFourFields", "ENTRY_CHANNEL=\"0\" MAV_ALARM=\"1;2.5;3;60\"",
                                "@: line 1: Key MAV_ALARM needs 5 arguments"},
                      ErrorCase{"AlarmWithSixFields", "ENTRY_CHANNEL=\"0\" MAV_ALARM=\"1;2;3;4;p;q\"",
                                "@: line 1: Key MAV_ALARM needs 5 arguments"},
                      ErrorCase{"FrequencyWithTwoFields", "ENTRY_CHANNEL=\"0\" VAL_FOR_FREQUENCY_CALC=\"0;;5\"",
                                "@: line 1: Key VAL_FOR_FREQUENCY_CALC needs 3 arguments"},
                      ErrorCase{"UnknownCommonKey", "ENTRY_COMMON=\"t\" TITLE=\"x\"",
                                "@: Illegal common subentry keyword in line 1: TITLE"},
                      ErrorCase{"DiskSpaceWithOneField", "ENTRY_COMMON=\"t\" MIN_FREE_DISK_SPACE=\"c:\\;\"",
                                "@: Illegal number of parameters in line 1: MIN_FREE_DISK_SPACE"},
                      ErrorCase{"RotationWeekly", "ENTRY_COMMON=\"t\" RAW_DATA_ROTATE=\"weekly\"",
                                "@: Illegal value of the key in line 1: RAW_DATA_ROTATE"},
                      ErrorCase{"RotationLongerThanADay", "ENTRY_PRINT=\"p\" ROTATE=\"1441\"",
                                "@: Illegal value of the key in line 1: ROTATE"},
                      ErrorCase{"RotationOfNoMinutes", "ENTRY_PRINT=\"p\" ROTATE=\"0\"",
                                "@: Illegal value of the key in line 1: ROTATE"},
                      ErrorCase{"CompressionUnknown", "ENTRY_COMMON=\"t\" COMPRESS_PARTS=\"gzip\"",
                                "@: Illegal value of the key in line 1: COMPRESS_PARTS"},
                      ErrorCase{"CompressionLevelTooHigh", "ENTRY_COMMON=\"t\" COMPRESS_PARTS=\"zstd;20\"",
                                "@: Illegal value of the key in line 1: COMPRESS_PARTS"},
                      ErrorCase{"NegativeBudget", "ENTRY_COMMON=\"t\" KEEP_PARTS_BYTES=\"-1\"",
                                "@: Illegal value of the key in line 1: KEEP_PARTS_BYTES"},
                      ErrorCase{"SyntaxErrorFromTheReader", "ENTRY_COMMON=\"t\" LOG_FILENAME=\"x",
                                "@: Missing closing parameter delimeter in line 1: \"x"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(LoaderFailure, MissingFileGivesTheOsErrorText) {
    TempFolder dir;
    Configuration config;
    std::string error_text;
    // The load helper is not used here because it would create the file. The path is only formed
    // and nothing is written to it.
    const std::string file = dir.file("m.cfg");
    EXPECT_EQ(config.load_configuration(file, error_text), 27401);
    EXPECT_EQ(error_text, "OS error 2 for file " + file + ":  The file could not be located.");
}

TEST(LoaderFailure, KeepsTheBlocksBeforeAndThePartAppliedOfTheFailingOne) {
    TempFolder dir;
    Configuration config;
    // The third block fails at BAD. Keys are applied one by one in file order and nothing is
    // undone, so after a 27401 the configuration is a mixture of old and new settings.
    const Loaded loaded = load(config, dir,
                               "ENTRY_COMMON=\"kept\" LOG_FILENAME=\"k.log\"\n"
                               "ENTRY_PRINT=\"p1\" FILENAME=\"one.txt\"\n"
                               "ENTRY_CHANNEL=\"2\" NAME=\"half\" UNIT=\"V\" BAD=\"1\" TYPE=\"2\"\n"
                               "ENTRY_PRINT=\"never\"\n");
    EXPECT_EQ(loaded.result, 27401);
    EXPECT_EQ(config.title, "kept");
    EXPECT_EQ(config.log_filename, "k.log");
    // Only p1 is there: the load ends at the failing block and never reaches the one after it.
    ASSERT_EQ(config.prints.size(), 1u);
    EXPECT_EQ(config.prints[0].filename, "one.txt");
    // The entries up to index 2 are made when the block begins, before its other keys are looked
    // at, so they remain after the failure.
    ASSERT_EQ(config.channels.size(), 3u);
    EXPECT_EQ(config.channels[2].name, "half");
    EXPECT_EQ(config.channels[2].unit, "V");
    EXPECT_EQ(config.channels[2].type, 0) << "keys after the failing one are not applied";
}

TEST(LoaderFailure, ReaderIsClosedSoTheFileCanBeWrittenAgain) {
    TempFolder dir;
    Configuration config;
    // The very first key is refused, so the load is given up by an error and the reader has to be
    // closed on that path too.
    const std::string file = dir.write("m.cfg", "ENTRY_FOO=\"\"");
    std::string error_text;
    ASSERT_EQ(config.load_configuration(file, error_text), 27401);
    // share_exclusive asks for sole use of the file, so a reader still holding it after the failed
    // load would show up as a failed open.
    TextFile writer(file, open_mode::write | open_mode::create | open_mode::share_exclusive);
    EXPECT_TRUE(writer.is_open());
}

} // namespace
