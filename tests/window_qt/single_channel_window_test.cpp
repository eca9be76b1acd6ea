// The single-channel test through its button: the channel it picks, the
// counts of readings in time and off time, its two message boxes and the
// lines it appends to Measure_single_test.txt.
#include "tests/window_qt/window_fixture.h"

#include "measure/window/single_channel_test.h"

#include <regex>

namespace {

using QtSingleChannelTest = WindowFixture;

// Channel starts at -1, which no test expects, so a text that could not be read fails the channel
// check instead of passing for a real result.
struct Counts {
    int channel = -1;
    unsigned long in_time = 0;
    unsigned long off_time = 0;
};

// Reads the counts back from the "Measurement finished" box.
Counts counts_of(const BoxRequest& box) {
    Counts counts;
    // sscanf stops at the first word that differs and leaves the remaining fields at their
    // defaults. "Performed 12 measurements of channel 3 in time and 0 off time" gives 12, 3 and 0.
    std::sscanf(box.text.c_str(), "Performed %lu measurements of channel %i in time and %lu off time", &counts.in_time,
                &counts.channel, &counts.off_time);
    return counts;
}

TEST_F(QtSingleChannelTest, ChannelIsTheFirstTickedOfOneToNineElseTen) {
    struct Case {
        std::vector<int> ticked;
        int channel;
    };
    // Ticking 10 makes no difference: alone it gives the same channel as no tick at all, and
    // beside 9 it loses to the lower number.
    const Case cases[] = {{{}, 10}, {{3, 7}, 3}, {{10}, 10}, {{9, 10}, 9}, {{1}, 1}};
    open();
    for (const Case& c : cases) {
        // The window is shared by all cases, so old ticks must go first. The 3 left from the
        // second case would otherwise win over the 10 of the third.
        for (int n = 1; n <= 10; ++n)
            port->set_check(control_id::sensor_check + n, false);
        for (int n : c.ticked)
            port->set_check(control_id::sensor_check + n, true);
        EXPECT_EQ(single_test_channel(*port), c.channel);
    }
}

TEST_F(QtSingleChannelTest, CountsReadingsAndAppendsThemWhenTheAnswerIsYes) {
    open();
    port->set_check(37603, true);
    port->set_check(37607, true);
    set(1003, "0.2");
    answers = {answer_yes};
    click(3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Measurement finished");
    EXPECT_EQ(boxes[0].kind, BoxKind::yes_no);
    EXPECT_NE(boxes[0].text.find(" off time\rSave data to file?"), std::string::npos) << boxes[0].text;
    const Counts first = counts_of(boxes[0]);
    EXPECT_EQ(first.channel, 3);
    // The simulated unit answers in microseconds, far within the 25000 us of
    // the maximum delay. A reading is off time only when it took the whole
    // maximum delay (the scheduler may take the thread away that long on a
    // busy machine), so at most 0.2 s / 25 ms + 1 = 9 of them fit in the
    // test; a reversed comparison or a maximum delay taken in seconds makes
    // most readings off time.
    EXPECT_GT(first.in_time, 0u);
    EXPECT_LE(first.off_time, 9u);
    EXPECT_LT(first.off_time, first.in_time);
    const TestSeries& series = dlg->test_series[3];
    EXPECT_EQ(series.name, "test channel");
    EXPECT_EQ(series.capacity, 20u);
    EXPECT_EQ(series.count, std::min<unsigned long>(20, first.in_time + first.off_time));

    // The message list says where the readings went.
    EXPECT_EQ(last_line().substr(last_line().find("  |  ")),
              "  |  Test of channel 3: " + std::to_string(series.count) + " readings saved to " +
                  (std::filesystem::canonical(folder) / single_test_file_name).string())
        << last_line();
    std::vector<std::string> lines = file_lines(single_test_file_name);
    ASSERT_EQ(lines.size(), series.count);
    const std::regex line_form(R"(^[0-9.e+-]+ \t-?[0-9]+\r$)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, line_form)) << line;
    char first_line[64];
    std::snprintf(first_line, sizeof first_line, "%.06g \t%i\r", series.entries[0].time, series.entries[0].value);
    EXPECT_EQ(lines[0], first_line);

    // A second test with Yes follows the first; one with No leaves the file alone.
    answers = {answer_yes, answer_no};
    click(3);
    EXPECT_EQ(file_lines(single_test_file_name).size(), 2 * series.count);
    click(3);
    EXPECT_EQ(file_lines(single_test_file_name).size(), 2 * series.count);
    EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(QtSingleChannelTest, ReadingsSlowerThanTheMaximumDelayAreOffTime) {
    open();
    set(1003, "0.05");
    set(1005, "0.000001");
    answers = {answer_no};
    click(3);
    ASSERT_EQ(boxes.size(), 1u);
    const Counts counts = counts_of(boxes[0]);
    // No box is ticked here, so the test falls back to channel 10.
    EXPECT_EQ(counts.channel, 10);
    EXPECT_EQ(counts.in_time, 0u);
    EXPECT_GT(counts.off_time, 0u);
    EXPECT_FALSE(std::filesystem::exists(single_test_file_name));
}

TEST_F(QtSingleChannelTest, DurationLimits) {
    open();
    // Above 1e6 s: refused before any reading, no status refresh.
    set(1003, "1000001");
    set(1009, "marker");
    click(3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The measurement could not be started, as the maximum number of measurements is 1e8. "
              "Please adjust duration.");
    EXPECT_EQ(boxes[0].caption, "Measure");
    // A status refresh would have overwritten the marker. Its survival, with the series name still
    // undefined, shows that the refusal came before any preparation.
    EXPECT_EQ(text(1009), "marker");
    EXPECT_EQ(dlg->test_series[10].name, "undefined");

    // 0 is stored in spite of its range message: nothing is read.
    boxes.clear();
    set(1003, "0");
    click(3);
    // No answers are queued, so both boxes get OK: first the range message, then the result with
    // zero counts.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Duration [sec]: Please enter a number between 1e-12 and 1e+12.");
    EXPECT_EQ(boxes[1].text, "Performed 0 measurements of channel 10 in time and 0 off time\rSave data to file?");
    EXPECT_EQ(dlg->test_series[10].capacity, 0u);
    EXPECT_EQ(text(1009), "device_opened"); // refreshed at the end
}

TEST_F(QtSingleChannelTest, SeriesKeepsOnlyWhatFitsAndHalvesNothingWhenStorageIsThere) {
    TestSeries series;
    EXPECT_EQ(series.name, "undefined");
    series.prepare(3, "test channel");
    // Five readings meet three places: values 0, 1 and 2 stay, 3 and 4 are dropped.
    for (int i = 0; i < 5; ++i)
        series.add_reading(i * 0.5, static_cast<int16_t>(i));
    EXPECT_EQ(series.capacity, 3u);
    EXPECT_EQ(series.count, 3u);
    EXPECT_EQ(series.entries[2].value, 2);
    // Preparing again starts the count afresh, and with a capacity of 0 even the first reading
    // finds no place.
    series.prepare(0, "test channel");
    series.add_reading(1.0, 1);
    EXPECT_EQ(series.count, 0u);
    series.clear(true);
    EXPECT_EQ(series.name, "undefined");
}

} // namespace
