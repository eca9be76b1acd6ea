/*
 * Checks how the words of a command line become HeadlessOptions or an error text. The tests go
 * through parse, which calls parse_headless_options the way main would and keeps the outcome in
 * one Parsed. One test covers accepted values, one compares the help text with the parser, and one
 * covers refused lines. Error texts are mostly compared whole, so a changed range or wording in
 * the parser has to be changed here too.
 */
#include "measure/headless/headless_options.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Keeps the options even when parsing fails, so that a test can see what a refused line left in
// them.
struct Parsed {
    bool ok = false;
    HeadlessOptions options;
    std::string error;
};

Parsed parse(std::vector<std::string> words) {
    // The program's name takes the place of argv[0]. It goes in before the pointers are collected,
    // because inserting moves the strings.
    words.insert(words.begin(), "measure");
    std::vector<const char*> argv;
    // The loop variable must be a reference: the pointers lead into words, and a copy would be
    // gone after its turn.
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    Parsed parsed;
    parsed.ok = parse_headless_options(static_cast<int>(argv.size()), argv.data(), parsed.options, parsed.error);
    return parsed;
}

TEST(HeadlessOptionsTest, EveryOptionTakesItsValueInBothSpellings) {
    // Here an option and its value are separate words; run.cfg, which belongs to no option,
    // becomes the configuration file.
    const Parsed apart = parse({"run.cfg",
                                "--headless",
                                "--channels",
                                "1,8",
                                "--interval",
                                "250",
                                "--raw-data",
                                "2",
                                "--raw-data-file",
                                "raw.txt",
                                "--rotate",
                                "hourly",
                                "--debug-file",
                                "debug.txt",
                                "--debug-level-file",
                                "3",
                                "--debug-level-screen",
                                "1",
                                "--request-interval",
                                "20",
                                "--duration",
                                "1.5",
                                "--driver",
                                "sim",
                                "--sim",
                                "fast; samples=10",
                                "--fetch-timeout",
                                "2",
                                "--reconnect",
                                "--metrics",
                                "9100",
                                "--mqtt",
                                "broker:1884",
                                "--mqtt-topic",
                                "lab/one"});
    ASSERT_TRUE(apart.ok) << apart.error;
    const HeadlessOptions& o = apart.options;
    EXPECT_EQ(o.config_file, "run.cfg");
    EXPECT_TRUE(o.headless);
    ASSERT_TRUE(o.channels.has_value());
    // The channels are indexed by channel number, not from zero; 2 stands for those not named in
    // "1,8".
    EXPECT_TRUE((*o.channels)[1] && (*o.channels)[8] && !(*o.channels)[2]);
    // The interval stays text in the options, unlike the request interval, which is compared as a
    // number.
    EXPECT_EQ(o.interval, "250");
    EXPECT_EQ(o.raw_data_mode, 2);
    EXPECT_EQ(o.raw_data_file, "raw.txt");
    ASSERT_TRUE(o.rotate.has_value());
    // "hourly" is stored as its length in minutes, the same unit a plain number would have.
    EXPECT_EQ(o.rotate->minutes, 60);
    EXPECT_EQ(o.debug_file, "debug.txt");
    EXPECT_EQ(o.debug_level_file, 3);
    EXPECT_EQ(o.debug_level_screen, 1);
    EXPECT_EQ(o.request_interval_ms, 20);
    // 1.5 has an exact binary form, so comparing with == is sound.
    EXPECT_EQ(o.duration_s, 1.5);
    EXPECT_EQ(o.driver, "sim");
    EXPECT_EQ(o.sim_spec, "fast; samples=10");
    EXPECT_EQ(o.fetch_timeout_s, 2.0);
    EXPECT_TRUE(o.reconnect);
    EXPECT_EQ(o.metrics, "9100");
    EXPECT_EQ(o.mqtt, "broker:1884");
    EXPECT_EQ(o.mqtt_topic, "lab/one");

    // Only the first "=" separates name from value; the one inside ch1=steps(1,1,3) belongs to the
    // value.
    const Parsed joined = parse({"--sim=ch1=steps(1,1,3)", "--debug-level-screen=4", "--headless"});
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(joined.options.sim_spec, "ch1=steps(1,1,3)");
    EXPECT_EQ(joined.options.debug_level_screen, 4);
    // The two debug levels are independent: setting the screen's leaves the file's without a
    // value.
    EXPECT_FALSE(joined.options.debug_level_file.has_value());
}

// Every option the help text names is one the parser knows: a word the
// parser does not know is refused, never taken for another option's value.
TEST(HeadlessOptionsTest, TheHelpTextAndTheParserKnowTheSameOptions) {
    const std::string help = headless_help_text;
    // An option counts when it follows a line break and exactly two spaces. The second group
    // matches only if a single space and then a visible character follow, which marks a value; a
    // flag padded with several spaces before its description leaves it unmatched.
    const std::regex option_line(R"(\n  (--[a-z-]+)( [^ ])?)");
    int named = 0;
    // The iterator refers to the searched string, so help has to be a named string that outlives
    // the loop.
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option_line); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // The value tried is "2", which lies inside the ranges quoted in the error texts below,
        // such as 0 to 4 for a level and 1 to 1440 for minutes, so a refusal points to the name.
        const bool takes_value = (*it)[2].matched;
        // "--raw-data 0|1|2" and the others take a word; "--reconnect" none.
        const Parsed parsed = takes_value ? parse({name, name == "--channels" ? "1" : "2"}) : parse({name});
        EXPECT_TRUE(parsed.ok) << name << ": " << parsed.error;
        ++named;
    }
    // Without a floor the test would pass if the pattern matched nothing, for instance after a
    // change in the help's indentation. New options don't disturb it.
    EXPECT_GE(named, 18);
}

TEST(HeadlessOptionsTest, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // Several values sit just outside their range, such as 3 for 0 to 2, 5 for 0 to 4, and both 0
    // and 1001 for 1 to 1000. An unknown option is quoted with its "=" part, a flag given a value
    // counts as unknown, and an empty value is reported as ''.
    const Case cases[] = {
        {{"--simulator", "fast"}, "unknown option '--simulator'"},
        {{"--sim-spec=fast"}, "unknown option '--sim-spec=fast'"},
        {{"--reconnect=yes"}, "unknown option '--reconnect=yes'"},
        {{"--headless", "--sim"}, "--sim needs a value"},
        {{"--channels", "0,11"}, "--channels: channel numbers 1 to 10 separated by commas, not '0,11'"},
        {{"--channels="}, "--channels: channel numbers 1 to 10 separated by commas, not ''"},
        {{"--interval", "0x10"}, "--interval: microseconds from 1 to 4294967295, not '0x10'"},
        {{"--raw-data", "3"}, "--raw-data: 0, 1 or 2, not '3'"},
        {{"--rotate", "weekly"}, "--rotate: hourly, daily or minutes from 1 to 1440, not 'weekly'"},
        {{"--rotate", "none"}, "--rotate: hourly, daily or minutes from 1 to 1440, not 'none'"},
        {{"--debug-level-file", "5"}, "--debug-level-file: a level from 0 to 4, not '5'"},
        {{"--debug-level-screen", "-1"}, "--debug-level-screen: a level from 0 to 4, not '-1'"},
        {{"--request-interval", "0"}, "--request-interval: milliseconds, 1 to 1000, not '0'"},
        {{"--request-interval", "1001"}, "--request-interval: milliseconds, 1 to 1000, not '1001'"},
        {{"--duration", "0"}, "--duration: seconds above 0, not '0'"},
        {{"--fetch-timeout", "90000"}, "--fetch-timeout: seconds above 0, at most 86400, not '90000'"},
        {{"a.cfg", "b.cfg"}, "more than one configuration file: 'b.cfg'"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.words);
        EXPECT_FALSE(parsed.ok) << c.words[0];
        EXPECT_EQ(parsed.error, c.error);
        // "--sim-spec=fast" and "--simulator" both begin with "--sim"; a parser that accepted
        // prefixes could store their text here.
        EXPECT_TRUE(parsed.options.sim_spec.empty()) << c.words[0];
    }
    const Parsed metrics = parse({"--metrics", "99999"});
    EXPECT_FALSE(metrics.ok);
    // rfind with position 0 tests only the start, so the rest of this message may change freely.
    EXPECT_EQ(metrics.error.rfind("--metrics: ", 0), 0u) << metrics.error;
}

} // namespace
