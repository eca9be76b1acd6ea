// Print entries: conditions, time columns, value items and their headings
// and window texts, the result fields, CLEAR_MAVS, and the output files
// (headlines, open, write errors, long lines, rotation) on real files.

#include "evaluation_fixture.h"

#include "measure/analysis/move_aside.h"
#include "measure/analysis/print_entries.h"
#include "measure/analysis/print_entry_texts.h"
#include "measure/analysis/stream_parts.h"
#include "measure/analysis/stream_preparation.h"

#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <filesystem>
#include <regex>

namespace {

// A calendar clock that stands still.
class StoppedClock final : public WallClock {
public:
    explicit StoppedClock(std::time_t at) : at_(at) {}
    std::time_t now() const override { return at_; }

private:
    std::time_t at_;
};

class PrintEntryTest : public EvaluationTest {
protected:
    // From now on the files of the entries so far are moved aside under one
    // second, however slowly the machine runs the test; returns that second.
    std::time_t stop_the_clock() {
        parts_.begin_stream(config, RotationPeriod{}, std::string(), false, stopped_clock_, nullptr);
        context.parts = &parts_;
        return stopped_clock_.now();
    }

    void SetUp() override {
        EvaluationTest::SetUp();
        make_channels(4);
        channel(1).name = "Temp";
        channel(1).unit = "C";
        channel(1).type = 1;
        channel(1).action = 1;
        channel(1).mav_size = 4;
        live(1).mav.set_size(4);
        channel(3).type = 1;
        channel(3).action = 1;
    }
    // A print entry writing to `file` (in the test's directory).
    PrintEntry& add_entry(int condition, double value, const std::string& to_file, int print_time = 7,
                          const std::string& file = "out.txt") {
        PrintEntry entry;
        entry.name = "entry " + std::to_string(config.prints.size() + 1);
        entry.filename = path(file);
        entry.condition = condition;
        entry.condition_value = value;
        entry.print_time = print_time;
        entry.values_to_file = specs(to_file);
        config.prints.push_back(std::move(entry));
        stream.prints.resize(config.prints.size() - 1);
        stream.prints.emplace_back(); // a new entry starts as in a new stream
        return config.prints.back();
    }
    // What the stream keeps for `entry`, one of config.prints.
    PrintRun& run_of(const PrintEntry& entry) {
        return print_run(static_cast<std::size_t>(&entry - config.prints.data()));
    }
    void open_files() {
        for (PrintEntry& entry : config.prints) {
            if (!entry.values_to_file.empty()) {
                EXPECT_EQ(work_up_data(context, entry, run_of(entry)), 0);
            }
        }
    }
    void rows(int first, int last, float value = 1.0f) {
        for (int p = first; p <= last; ++p)
            row(p, {value});
        flush_output_files(context, stream, false);
    }
    // The value lines "P\t5\t" for the point numbers.
    static std::string lines_at(const std::vector<int>& points) {
        std::string text;
        for (int p : points)
            text += std::to_string(p) + "\t5\t\r\n";
        return text;
    }

    StoppedClock stopped_clock_{std::time(nullptr)};
    StreamParts parts_;
};

struct ConditionCase {
    const char* what;
    int condition;
    double value;
    std::vector<int> points;
};

// Both ends are included, so range(0, 24) has 25 points, as many as rows(0, 24) feeds.
std::vector<int> range(int first, int last) {
    std::vector<int> points;
    for (int p = first; p <= last; ++p)
        points.push_back(p);
    return points;
}

TEST_F(PrintEntryTest, ConditionsDecideTheRowsThatGetALine) {
    const ConditionCase cases[] = {
        {"1: every row", 1, 0.0, range(0, 24)},
        {"5;10: every 10 points, not at 0", 5, 10.0, {10, 20}},
        {"6;0.0045: every 4.5 ms of measured time", 6, 0.0045, {5, 10, 15, 20}},
        {"4;1: once channel 1's MAV is full", 4, 1.0, range(1, 24)},
        {"4;99: channel outside the table", 4, 99.0, {}},
        {"2;3: frequency off, previous average stays 0", 2, 3.0, {}},
        {"0: never", 0, 0.0, {}},
        {"7: never", 7, 0.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.prints.clear();
        std::filesystem::remove(path("out.txt"));
        reset_channels();
        work.condition_reported.clear();
        add_entry(c.condition, c.value, "5");
        open_files();
        rows(0, 24);
        close_output_files(context, stream);
        EXPECT_EQ(read_all(path("out.txt")), lines_at(c.points));
        EXPECT_EQ(run_state.get_run_state(), run_streaming);
    }
}

TEST_F(PrintEntryTest, ConditionFourOutsideTheTableIsReportedOncePerStream) {
    add_entry(4, -2.0, "5");
    rows(0, 50);
    EXPECT_EQ(window.handed_over,
              std::vector<std::string>{"Illegal channel number -2 for output condition 4 of print entry entry 1: "
                                       "the condition is never met"});
    PrintWork next_stream(usage);
    run_print_entries(context, stream, next_stream, block, 0, 0.0);
    EXPECT_EQ(window.handed_over.size(), 2u);
}

TEST_F(PrintEntryTest, ConditionTwoMeetsTheRiseOfTheSmoothedAverage) {
    channel(3).mav_size = 2;
    live(3).mav.set_size(2);
    channel(3).frequency_mode = 0.0f;
    channel(3).frequency_count = 1;
    reset_channels();
    add_entry(2, 3.9, "5"); // channel 3 (truncated)
    open_files();
    // The condition holds in the rows where the smoothed average before the
    // row was below 0 and the MAV after it is not: 5 and 9.
    const float values[] = {-2, -2, -2, -2, -2, 2, 2, 2, -2, 4};
    for (int p = 0; p < 10; ++p)
        row(p, {0.0f, 0.0f, values[p]});
    flush_output_files(context, stream, false);
    EXPECT_EQ(read_all(path("out.txt")), lines_at({5, 9}));
}

TEST_F(PrintEntryTest, ConditionTwoWithAnIllegalChannelStopsTheMeasurementOnce) {
    for (double value : {9.0, -1.0, 2.0}) { // 2: an entry of type 0
        SCOPED_TRACE(value);
        config.prints.clear();
        window.handed_over.clear();
        work.condition_reported.clear();
        run_state.set_run_state(run_streaming);
        add_entry(2, value, "5");
        open_files();
        rows(0, 20);
        close_output_files(context, stream);
        EXPECT_EQ(run_state.get_run_state(), run_stopped);
        EXPECT_EQ(window.handed_over,
                  std::vector<std::string>{"MEASUREMENT STOPPED: Illegal channel number " +
                                           std::to_string(static_cast<int>(value)) + " for output condition 2"});
        EXPECT_EQ(read_all(path("out.txt")), "");
    }
}

TEST_F(PrintEntryTest, ConditionThreeComparesTheRunClockWithTheLastLine) {
    // Wide margins, so that a test process held up by a loaded machine still
    // sees the same outcome.
    PrintEntry& entry = add_entry(3, 100.0, "5");
    const double now = device.run_clock.elapsed();
    run_of(entry).last_print_time = now - 50.0; // 50 s ago: not yet
    run_print_entries(context, stream, work, block, 0, 0.0);
    EXPECT_EQ(run_of(entry).last_print_point, 0.0);
    EXPECT_EQ(run_of(entry).last_print_time, now - 50.0);
    run_of(entry).last_print_time = now - 100.5; // 100.5 s ago: met, and the clock restarts the wait
    run_print_entries(context, stream, work, block, 0, 7.0);
    EXPECT_EQ(run_of(entry).last_print_point, 7.0);
    EXPECT_GE(run_of(entry).last_print_time, now);
    run_print_entries(context, stream, work, block, 0, 8.0);
    EXPECT_EQ(run_of(entry).last_print_point, 7.0);
}

struct TimeColumnCase {
    int print_time;
    const char* column; // regular expression
    const char* heading;
};

TEST_F(PrintEntryTest, TimeColumnsAndTheirHeadings) {
    device.sample_interval = 0.125;
    const TimeColumnCase cases[] = {
        {1, R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d\t)", "date + time of working up data point\t"},
        {2, R"(\d\d:\d\d:\d\d\.\d\d\d\t)", "time of working up data point\t"},
        {5, R"(\d+\.\d{6}\t)", "seconds since meas.start when working up data point (resolution = 0.000000001000)\t"},
        {7, "3\t", "index of data point\t"},
        {8, R"(0\.375000\t)", "calculated time of the measurement of the data point\t"},
        {0, "", ""},
        {3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.print_time);
        config.prints.clear();
        std::filesystem::remove(path("out.txt"));
        PrintEntry& entry = add_entry(1, 0.0, "5", c.print_time);
        write_headlines(entry, config, log, window);
        open_files();
        row(3, {1.0f});
        close_output_files(context, stream);
        const std::regex expected(
            std::string(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d\tStart Measurement \tentry 1\r\n)") +
            std::regex_replace(c.heading, std::regex(R"([.()\[\]+])"), R"(\$&)") + "constant 5\t\r\n" + c.column +
            "5\t\r\n");
        const std::string text = read_all(path("out.txt"));
        EXPECT_TRUE(std::regex_match(text, expected)) << text;
    }
}

TEST_F(PrintEntryTest, DateColumnMatchesTheLocalClock) {
    PrintEntry& entry = add_entry(1, 0.0, "5", 1);
    open_files();
    // The column's clock: time() lags behind it by up to a tick and may still
    // show the second before.
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    row(0, {1.0f});
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &after);
    flush_output_files(context, stream, false);
    char expected[32];
    std::tm local{};
    localtime_r(&before.tv_sec, &local);
    std::strftime(expected, sizeof expected, "%d.%m.%y %H:%M:%S", &local);
    const std::string text = read_all(entry.filename);
    if (after.tv_sec == before.tv_sec) {
        EXPECT_EQ(text.substr(0, 17), expected);
    }
}

struct ItemCase {
    const char* what;
    ValueSpec item;
    const char* line_text;
    // The window shows a channel's value without the item's decimals and without a tab: av1:2 is
    // 12.34 in the line but 12.345 here. Constants and error texts keep their tab in both places.
    const char* window_text;
    const char* heading;
};

TEST_F(PrintEntryTest, ValueItemsInTheLineTheWindowAndTheHeading) {
    const ItemCase cases[] = {
        {"value with 2 decimals", spec("av1:2"), "12.34\t", "12.345", "Temp [C] (actual value)\t"},
        {"moving average", spec("ma1"), "7.25\t", "7.25", "Temp [C] (moving average)\t"},
        {"frequency", spec("FR1:1"), "50.5\t", "50.5", "Temp [Hz] (frequency)\t"},
        {"reference of no kind", ValueSpec{1, 0, vt_channel_bit}, "unknown VT-type 256\t", "unknown VT-type 256\t",
         "Temp\t"},
        {"channel outside", spec("av12"), "illegal channel index 12\t", "illegal channel index 12\t",
         "illegal channel index 12\t"},
        {"plain number", spec("5"), "5\t", "5\t", "constant 5\t"},
        {"plain number ignores its decimals", spec("2.5:3"), "2.5\t", "2.5\t", "constant 2.5\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.prints.clear();
        std::filesystem::remove(path("out.txt"));
        live(1).mav.set_size(0);
        live(1).mav.add(7.0);
        live(1).mav.add(7.5);
        live(1).frequency = 50.5f;
        live(1).value = 12.345f;
        PrintEntry& entry = add_entry(5, 0.0, "1", 0);
        entry.values_to_file = {c.item};
        entry.values_to_dlg = {c.item};
        write_headlines(entry, config, log, window);
        open_files();
        run_print_entries(context, stream, work, block, 0, 0.0);
        close_output_files(context, stream);
        const std::string text = read_all(path("out.txt"));
        const std::size_t heading = text.find("\r\n") + 2;
        EXPECT_EQ(text.substr(heading), std::string(c.heading) + "\r\n" + c.line_text + "\r\n");
        EXPECT_EQ(window.values[1], c.window_text);
    }
}

TEST_F(PrintEntryTest, LineWithTimeColumnAndMixedDecimals) {
    live(1).mav.add(7.0);
    live(1).mav.add(7.5);
    live(1).value = 12.345f;
    add_entry(1, 0.0, "av1:2;ma1;5");
    open_files();
    run_print_entries(context, stream, work, block, 0, 120.0);
    flush_output_files(context, stream, false);
    EXPECT_EQ(read_all(path("out.txt")), "120\t12.34\t7.25\t5\t\r\n");
}

TEST_F(PrintEntryTest, LinesLongerThanTheBufferAreWrittenWhole) {
    std::string many;
    // 1500 items of 9 characters each make a line of 13502 bytes with its line end. The semicolon
    // after the last item adds no further one.
    for (int i = 0; i < 1500; ++i)
        many += "av1:6;";
    add_entry(1, 0.0, many, 0, "many.txt");
    add_entry(1, 0.0, "av1:20000;av1:1", 0, "wide.txt");
    open_files();
    rows(0, 1, 1.5f);
    std::string many_line;
    for (int i = 0; i < 1500; ++i)
        many_line += "1.500000\t";
    many_line += "\r\n";
    const std::string many_text = read_all(path("many.txt"));
    // Compared inside EXPECT_TRUE, so a failure prints the size and not two texts of some 27000
    // characters.
    EXPECT_TRUE(many_text == many_line + many_line) << many_text.size() << " bytes";
    // 20000 decimals are the 5 of 1.5 and 19999 zeros. The short item behind it shows that the
    // line goes on correctly after a field that is too wide.
    const std::string wide_line = "1.5" + std::string(19999, '0') + "\t1.5\t\r\n";
    const std::string wide_text = read_all(path("wide.txt"));
    EXPECT_TRUE(wide_text == wide_line + wide_line) << wide_text.size() << " bytes";
}

// Channel numbers far beyond the table (3e9 and 1e39, which a float holds
// as infinity) name the same illegal index in the label as in the field.
TEST_F(PrintEntryTest, ResultLabelsOfItemsOutsideTheTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"av12", "illegal channel index 12\t"},
        {"ma-1", "illegal channel index -1\t"},
        {"av3e9", "illegal channel index -2147483648\t"},
        {"fr1e39", "illegal channel index -2147483648\t"},
    };
    for (const auto& [text, label] : cases) {
        SCOPED_TRACE(text);
        const ValueSpec item = spec(text);
        EXPECT_EQ(result_label_text(item, config), label);
        EXPECT_EQ(item_window_text(item, stream.channels), label);
    }
}

TEST_F(PrintEntryTest, ResultFieldsCountAcrossTheEntriesOfARow) {
    PrintEntry& first = add_entry(5, 0.0, "");
    first.values_to_dlg = specs("1;2;3;4;5;6");
    PrintEntry& second = add_entry(5, 0.0, "");
    second.values_to_dlg = specs("7;8;9;10;11");
    run_print_entries(context, stream, work, block, 0, 0.0);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(window.values[i], std::to_string(i) + "\t");
    EXPECT_EQ(window.values[9], "11\t"); // 9, 10 and 11 went there in turn
    EXPECT_TRUE(std::regex_match(window.values[0], std::regex(R"(\d+\.\d{6}\t)")));

    // Only the second entry met: its items start at the first field.
    window.values.clear();
    config.prints[0].condition = 0;
    run_print_entries(context, stream, work, block, 0, 1.0);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(window.values[i], std::to_string(i + 6) + "\t");
    EXPECT_EQ(window.values.count(6), 0u);
}

TEST_F(PrintEntryTest, EveryRowConditionSetsTheFieldsOnlyWithTheBlocksLastRow) {
    PrintEntry& entry = add_entry(1, 0.0, "5");
    entry.values_to_dlg = specs("av1");
    RawBlock three_rows(1, 1, 3);
    three_rows.fill(0.0, 0.1, 3, 1);
    open_files();
    for (int k = 0; k < 3; ++k) {
        live(1).value = static_cast<float>(k + 10);
        run_print_entries(context, stream, work, three_rows, k, k);
        EXPECT_EQ(window.values.count(1), k == 2 ? 1u : 0u);
    }
    EXPECT_EQ(window.values[1], "12");
    flush_output_files(context, stream, false);
    EXPECT_EQ(read_all(path("out.txt")), lines_at({0, 1, 2}));
}

TEST_F(PrintEntryTest, ClearMavsEmptiesTheNamedAveragesAndSkipsOthers) {
    PrintEntry& entry = add_entry(5, 3.0, "");
    entry.clear_mavs = {1, 99, -1};
    for (int p = 0; p < 3; ++p)
        row(p, {2.0f});
    EXPECT_TRUE(live(1).mav.is_full());
    row(3, {2.0f}); // met at point 3: cleared after this row's evaluation
    EXPECT_EQ(live(1).mav.count(), 0u);
    EXPECT_EQ(live(1).mav.capacity(), 4u);
}

TEST_F(PrintEntryTest, HeadlinesAppendTwoLinesPerStream) {
    PrintEntry& entry = add_entry(1, 0.0, "av1:2;ma1;fr1;av12;2.5", 7);
    // A line from an earlier use of the file, which must still stand first: headlines are appended
    // and never start the file anew.
    write_all(entry.filename, "old line\r\n");
    write_headlines(entry, config, log, window);
    write_headlines(entry, config, log, window);
    const std::string heading =
        "index of data point\tTemp [C] (actual value)\tTemp [C] (moving average)\tTemp [Hz] (frequency)\t"
        "illegal channel index 12\tconstant 2.5\t\r\n";
    const std::string start = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d\tStart Measurement \tentry 1\r\n)";
    const std::string text = read_all(entry.filename);
    // Two calls stand for two streams, so the start line and the heading are expected twice behind
    // the old line. The dots, brackets and parentheses of the heading are escaped to match as
    // themselves.
    EXPECT_TRUE(std::regex_match(
        text, std::regex("old line\r\n" + start + std::regex_replace(heading, std::regex(R"([.()\[\]])"), R"(\$&)") +
                         start + std::regex_replace(heading, std::regex(R"([.()\[\]])"), R"(\$&)"))))
        << text;
    EXPECT_TRUE(window.boxes.empty());
}

TEST_F(PrintEntryTest, HeadlineThatCannotBeWrittenIsReportedAndShown) {
    PrintEntry& entry = add_entry(1, 0.0, "5", 7, "missing/out.txt");
    write_headlines(entry, config, log, window);
    const std::string error = "OS error 2 for file " + entry.filename + ":  The file could not be located.";
    // The directory "missing" does not exist, which is error 2. The same text must go to the list
    // and to the message box.
    EXPECT_EQ(window.list, std::vector<std::string>{error});
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, error);
    EXPECT_EQ(window.boxes[0].caption, "Write headlines to output file");
}

TEST_F(PrintEntryTest, OpeningTwiceOrFailingToOpenIsReported) {
    PrintEntry& entry = add_entry(1, 0.0, "5");
    EXPECT_EQ(work_up_data(context, entry, run_of(entry)), 0);
    EXPECT_EQ(work_up_data(context, entry, run_of(entry)), -9876);
    EXPECT_TRUE(run_of(entry).output_file && run_of(entry).output_file->is_open());
    EXPECT_EQ(window.handed_over, std::vector<std::string>{
                                      "PROGRAMMING ERROR in MeasureDlg::work_up_data(): When creating the variable for "
                                      "the output file " +
                                      entry.filename + ", it was found to exist already."});

    PrintEntry& lost = add_entry(5, 2.0, "5", 7, "missing/lost.txt");
    window.handed_over.clear();
    EXPECT_EQ(work_up_data(context, lost, run_of(lost)), 2);
    EXPECT_EQ(window.handed_over,
              (std::vector<std::string>{"Error 2 when opening output file " + lost.filename + ": OS error 2 for file " +
                                            lost.filename + ":  The file could not be located.",
                                        "MEASUREMENT STOPPED: Cannot open the output file " + lost.filename +
                                            ": No such file or directory."}));
    // The start checked that the file opens: failing now loses its lines,
    // so the measurement stops as after a write error. The entry goes on
    // for the rows that are still worked up.
    EXPECT_EQ(run_state.get_run_state(), run_stopped);
    EXPECT_TRUE(run_state.stopped_by_program());
    rows(0, 4);
    EXPECT_EQ(run_of(lost).last_print_point, 4.0);
}

TEST_F(PrintEntryTest, WriteErrorStopsTheMeasurementAndClosesTheFile) {
    PrintEntry& entry = add_entry(1, 0.0, "5");
    ASSERT_EQ(work_up_data(context, entry, run_of(entry)), 0);
    // The open file becomes the full device. /dev/full itself is not opened
    // by work_up_data: its write lock would be shared with every other test
    // process that writes there at the same time.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(dup2(full, run_of(entry).output_file->descriptor()), 0);
    close(full);
    rows(0, 3);
    const std::string message = "MEASUREMENT STOPPED: Error 28 when writing to output file " + entry.filename +
                                ": OS error 28 for file " + entry.filename + ":  The disk is full.";
    EXPECT_EQ(run_state.get_run_state(), run_stopped);
    EXPECT_EQ(window.handed_over, std::vector<std::string>{message});
    EXPECT_FALSE(run_of(entry).output_file); // nothing more goes to it in this stream
    rows(4, 5);
    EXPECT_EQ(window.messages_containing(message), 1);
}

// The lines of the block are still in the file's buffer when it is closed
// to be moved aside; a close that cannot write them is a write error like
// any other, and no new file continues behind the lost lines.
TEST_F(PrintEntryTest, WriteErrorWhenClosingForTheMoveEndsTheFile) {
    PrintEntry& entry = add_entry(1, 0.0, "5");
    entry.max_file_size = 10;
    ASSERT_EQ(work_up_data(context, entry, run_of(entry)), 0);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(dup2(full, run_of(entry).output_file->descriptor()), 0);
    close(full);
    for (int p = 0; p < 4; ++p)
        row(p, {1.0f});
    check_output_sizes(context, stream);
    EXPECT_EQ(run_state.get_run_state(), run_stopped);
    EXPECT_EQ(window.messages_containing("MEASUREMENT STOPPED: Error 28 when writing to output file " + entry.filename),
              1);
    EXPECT_FALSE(run_of(entry).output_file);
    rows(4, 5); // the rest of the block and the last cycle
    check_output_sizes(context, stream);
    EXPECT_EQ(directory_names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_all(entry.filename), "");
}

TEST_F(PrintEntryTest, OverLongFileIsMovedAsideNeverReplacingAFile) {
    PrintEntry& entry = add_entry(1, 0.0, "5");
    entry.max_file_size = 1000;
    const std::time_t moved_at = stop_the_clock();
    open_files();
    rows(0, 99); // 100 lines of 6 to 7 bytes: below 1000
    check_output_sizes(context, stream);
    EXPECT_EQ(directory_names(), std::vector<std::string>{"out.txt"});
    rows(100, 199);
    check_output_sizes(context, stream);
    std::vector<std::string> names = directory_names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(out_\d{8}_\d{6}\.txt)"))) << names[1];
    EXPECT_EQ(read_all(path(names[1])), lines_at(range(0, 199)));
    EXPECT_EQ(read_all(path("out.txt")), ""); // the new file has no headline

    // A second move within the second takes the next counter.
    rows(200, 399);
    check_output_sizes(context, stream);
    names = directory_names();
    ASSERT_EQ(names.size(), 3u);
    const std::string first_part = names[1];
    const std::string second_part = names[2];
    EXPECT_TRUE(std::regex_match(second_part, std::regex(R"(out_\d{8}_\d{6}_01\.txt)"))) << second_part;
    EXPECT_EQ(read_all(path(second_part)), lines_at(range(200, 399)));

    // Every aside name of the second is taken, counters included: the move
    // fails, nothing is replaced, the file goes on growing under its own
    // name, and the failure is said once with the system's text.
    for (int counter = 0; counter <= 99; ++counter) {
        const std::string taken = aside_name(entry.filename, moved_at, counter);
        if (!std::filesystem::exists(taken)) write_all(taken, "keep me");
    }
    rows(400, 599);
    check_output_sizes(context, stream);
    rows(600, 799);
    check_output_sizes(context, stream);
    EXPECT_EQ(window.messages_containing("Error 17 when moving output file " + entry.filename + " aside: File exists"),
              1);
    rows(800, 801);
    EXPECT_EQ(read_all(path("out.txt")), lines_at(range(400, 801)));
    EXPECT_EQ(read_all(path(first_part)), lines_at(range(0, 199)));
    EXPECT_EQ(read_all(path(second_part)), lines_at(range(200, 399)));
    for (const std::string& name : directory_names()) {
        if (name != "out.txt" && name != first_part && name != second_part) {
            EXPECT_EQ(read_all(path(name)), "keep me");
        }
    }
}

} // namespace
