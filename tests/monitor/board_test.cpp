// The metrics board and its two renderings: texts that survive concurrent
// stores whole, escaping of odd names, and both formats read back by real
// parsers (the Prometheus client's text parser, Python's json).

#include "measure/monitor/board_rendering.h"
#include "measure/monitor/metrics_board.h"
#include "measure/monitor/service_notifier.h"
#include "measure/monitor/text_cell.h"
#include "measure/monitor/text_escape.h"

#include "loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace {

// One thread stores two texts in turn while this one reads. They differ in both length and letter,
// 37 times 'a' against a full cell of 'b', so a copy that mixes them in bytes or length equals
// neither and is counted as torn.
TEST(TextCell, ReaderNeverSeesHalfOfTwoTexts) {
    TextCell cell;
    const std::string short_text(37, 'a');
    const std::string long_text(TextCell::capacity, 'b');
    cell.store(short_text);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds store the short text and odd ones the long, so the length changes with every
        // store after the first, which repeats the text already there.
        for (int i = 0; i < 200000; ++i)
            cell.store(i % 2 ? long_text : short_text);
        done.store(true);
    });
    int reads = 0, torn = 0;
    while (!done.load()) {
        const std::string seen = cell.load();
        torn += seen != short_text && seen != long_text;
        ++reads;
    }
    // The join comes before stores() is compared, so the count is final: one store before the
    // thread began and 200000 within it.
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(cell.stores(), 200001u);
}

// A text 100 bytes too long comes back at exactly the capacity, with no error raised. The empty
// store that follows must replace it whole and leave nothing of the longer text behind.
TEST(TextCell, CutsAtItsCapacity) {
    TextCell cell;
    EXPECT_EQ(cell.stores(), 0u);
    cell.store(std::string(TextCell::capacity + 100, 'x'));
    EXPECT_EQ(cell.load(), std::string(TextCell::capacity, 'x'));
    cell.store("");
    EXPECT_EQ(cell.load(), "");
}

// The two escapers differ. JSON escapes quotes, backslashes, newlines, tabs, carriage returns and
// the control bytes 0x01 and 0x7f, while a label value escapes only quote, backslash and newline
// and lets the others through. Both turn a byte that is not valid UTF-8 into U+FFFD.
TEST(TextEscape, JsonStringsAndLabelValues) {
    struct Case {
        std::string text, json, label;
    };
    // Literals such as "\xB0" "C" are split because C is a hex digit and would otherwise be read
    // as part of the escape. Replacement goes byte by byte: the two bytes of the cut sequence give
    // two U+FFFD, the three of the surrogate give three.
    const Case cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\"", "say \\\"hi\\\"\\\\"},
        {"a\nb\tc\r", "\"a\\nb\\tc\\r\"", "a\\nb\tc\r"},
        {std::string("\x01\x7f", 2), "\"\\u0001\\u007f\"", std::string("\x01\x7f", 2)},
        {"\xC2\xB0"
         "C",
         "\"\xC2\xB0"
         "C\"",
         "\xC2\xB0"
         "C"}, // °C in UTF-8 stays
        {"\xB0"
         "C",
         "\"\xEF\xBF\xBD"
         "C\"",
         "\xEF\xBF\xBD"
         "C"},                                                                    // a lone Latin-1 byte does not
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // cut sequence
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
    };
    for (const Case& c : cases) {
        // Both functions append to their target, so each case needs fresh strings.
        std::string json, label;
        append_json_string(json, c.text);
        append_label_value(label, c.text);
        EXPECT_EQ(json, c.json) << c.text;
        EXPECT_EQ(label, c.label) << c.text;
    }
}

// The last argument chooses the spelling of a value that is not finite: true gives the null that
// JSON needs, having no NaN of its own, and false gives the NaN and -Inf of the Prometheus text
// format.
TEST(TextEscape, NumbersReadBackAndNonFiniteOnes) {
    std::string out;
    append_number(out, 0.1, true);
    out += ' ';
    append_number(out, std::numeric_limits<double>::quiet_NaN(), true);
    out += ' ';
    append_number(out, std::numeric_limits<double>::quiet_NaN(), false);
    out += ' ';
    append_number(out, -std::numeric_limits<double>::infinity(), false);
    EXPECT_EQ(out, "0.1 null NaN -Inf");

    // Eight bytes hold the opening quote and the seven characters of "longer ". The rest is
    // dropped and overflowed() reports it, so a caller must ask before using the view: what it
    // shows here has no closing quote.
    char buffer[8];
    BoundedText bounded(buffer, sizeof buffer);
    append_json_string(bounded, "longer than eight");
    EXPECT_TRUE(bounded.overflowed());
    EXPECT_EQ(bounded.view(), "\"longer ");
}

// A board as a stream in trouble leaves it: two channels, files, a disk,
// both errors, the publisher on; names with every character that needs care.
MetricsBoard& troubled_board() {
    // The board is static because both rendering tests get a reference to it. Clearing the layout
    // first makes the files and disks added below start at index 0 again on a second call, which
    // the expected index labels rely on.
    static MetricsBoard board;
    board.clear_layout();
    board.set_run_state(30, "streaming");
    board.set_stream_start(1766388000.25);
    // The row count is above 4294967295, so a rendering that passed it through 32 bits would show
    // another number. The last figure, 3, comes out as the blocks waiting.
    board.set_progress({123456789012ull, 4242, 3});
    board.set_values_lost(17);
    board.count_alarm();
    board.count_alarm();
    board.set_channel(1, "ext \"1\"", "V");
    // The name holds a lone Latin-1 byte, a backslash and a newline, while the unit is the same
    // degree sign in valid UTF-8. One channel thus shows both the replaced and the kept form.
    board.set_channel(8,
                      "\xB0"
                      "C\\temp\nline",
                      "\xC2\xB0"
                      "C");
    // The first figure is read back as the overflows and the third as the jumps; the last two are
    // the value and its moving average. The NaN average must come out as nan in one format and
    // null in the other.
    board.set_channel_figures(1, {5, 6, 7, -1.5, std::numeric_limits<double>::quiet_NaN()});
    board.set_channel_figures(8, {0, 0, 1, 21.75, 21.5});
    // add_file returns the index by which later calls name the file. Bytes add up under it: 1000
    // and 24 are expected as 1024.
    const int raw = board.add_file(FileRole::raw_data, "/data/run \"a\".txt");
    board.add_file_bytes(raw, 1000);
    board.add_file_bytes(raw, 24);
    const int out = board.add_file(FileRole::output, "out.txt");
    // The new name appears only as the file's current name in JSON. The Prometheus label keeps the
    // "out.txt" given to add_file, so the series stays the same when a file is renamed.
    board.set_file_name(out, "out_20261222_072300.txt");
    board.set_free_disk_bytes(board.add_disk("/data"), 5.5e9);
    board.add_disk("/never/read"); // no reading yet: left off
    board.set_last_write_error("OS error 28 for file out.txt: No space left on device", 1766388100.5);
    board.set_last_device_error("unit \"stopped\"\nreplugged", 1766388200.0);
    board.publisher_counters().enabled = true;
    board.publisher_counters().published = 99;
    board.publisher_counters().dropped = 4;
    // Three parts went from 3000000 bytes to 400000, a ratio of 7.5 in both renderings; two parts
    // of 1234 bytes together were deleted.
    board.set_part_figures({true, 3, 3000000, 400000, 2, 1234});
    return board;
}

TEST(BoardRendering, PrometheusTextReadsBackThroughTheClientsParser) {
    const std::string text = render_prometheus(troubled_board().snapshot());
    const CommandResult parsed = run_command(CHECK_EXPOSITION, text);
    ASSERT_EQ(parsed.status, 0) << parsed.output << "\n--- text:\n" << text;
    // Each entry is one parsed sample: name, labels and value with tabs between. Labels stand here
    // in alphabetical order and unescaped, since the parser has already undone the escaping.
    const std::string expected[] = {
        "measure_run_state_code\t\t30.0",
        "measure_run_state_info\tstate=streaming\t1.0",
        "measure_stream_start_time_seconds\t\t1766388000.25",
        "measure_rows_worked_up_total\t\t123456789012.0",
        "measure_blocks_waiting\t\t3.0",
        "measure_values_lost_total\t\t17.0",
        "measure_alarms_raised_total\t\t2.0",
        "measure_channel_overflows_total\tchannel=1,name=ext \"1\"\t5.0",
        "measure_channel_jumps_total\tchannel=8,name=\xEF\xBF\xBD"
        "C\\temp\nline\t1.0",
        "measure_channel_value\tchannel=8,name=\xEF\xBF\xBD"
        "C\\temp\nline,unit=\xC2\xB0"
        "C\t21.75",
        "measure_channel_moving_average\tchannel=1,name=ext \"1\",unit=V\tnan",
        "measure_file_written_bytes_total\tindex=0,role=raw_data\t1024.0",
        "measure_file_info\tfile=/data/run \"a\".txt,index=0,role=raw_data\t1.0",
        "measure_file_info\tfile=out.txt,index=1,role=output\t1.0",
        "measure_free_disk_space_bytes\tindex=0\t5500000000.0",
        "measure_free_disk_space_info\tindex=0,path=/data\t1.0",
        "measure_last_error_time_seconds\tkind=write\t1766388100.5",
        "measure_last_error_time_seconds\tkind=device\t1766388200.0",
        "measure_mqtt_messages_dropped_total\t\t4.0",
        "measure_mqtt_connected\t\t0.0",
        "measure_parts_compressed_total\t\t3.0",
        "measure_part_bytes_compressed_total\t\t3000000.0",
        "measure_part_compressed_bytes_total\t\t400000.0",
        "measure_part_compression_ratio\t\t7.5",
        "measure_parts_deleted_total\t\t2.0",
        "measure_part_bytes_deleted_total\t\t1234.0",
    };
    // The search runs over the whole output, not line by line, because the name of channel 8
    // contains a real newline. The newline added at the end keeps a value from matching as the
    // mere beginning of a longer one.
    for (const std::string& line : expected)
        EXPECT_NE(parsed.output.find(line + "\n"), std::string::npos) << line;
    EXPECT_EQ(parsed.output.find("/never/read"), std::string::npos);
    // Texts that change during a run are no label values: a new error or a
    // file moved aside begins no new series (they are in /status).
    for (const char* changing : {"out_20261222_072300", "No space left", "replugged"})
        EXPECT_EQ(parsed.output.find(changing), std::string::npos) << changing;
}

TEST(BoardRendering, JsonParsesAndCarriesTheSameFigures) {
    const std::string json = render_json(troubled_board().snapshot());
    // The script stands in single quotes for the shell, so the Python in it may use double quotes
    // only. repr() keeps the newline in a channel name visible as \n in the printed line.
    const CommandResult parsed = run_command(
        PYTHON
        " -c 'import json,sys; d=json.load(sys.stdin); c=d[\"channels\"]; "
        "print(d[\"run_state\"][\"text\"], d[\"rows_worked_up\"], c[0][\"name\"], c[0][\"moving_average\"], "
        "c[1][\"channel\"], repr(c[1][\"name\"]), d[\"files\"][1][\"current\"], d[\"free_disk_space\"], "
        "d[\"last_write_error\"][\"time\"], d[\"mqtt\"][\"dropped\"], d[\"parts\"][\"compression_ratio\"], "
        "d[\"parts\"][\"deleted\"])'",
        json);
    ASSERT_EQ(parsed.status, 0) << parsed.output << "\n--- json:\n" << json;
    // None is the NaN average written as null. The second list entry is channel 8, so unused
    // channel numbers leave no gaps, and the disk without a reading is missing here too.
    EXPECT_EQ(parsed.output,
              "streaming 123456789012 ext \"1\" None 8 '\xEF\xBF\xBD"
              "C\\\\temp\\nline' out_20261222_072300.txt "
              "[{'path': '/data', 'bytes': 5500000000.0}] 1766388100.5 4 7.5 2\n");
}

TEST(BoardRendering, AFreshBoardHasNoChannelFileErrorOrMqttFamilies) {
    MetricsBoard board;
    const std::string text = render_prometheus(board.snapshot());
    const CommandResult parsed = run_command(CHECK_EXPOSITION, text);
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    // The search is in the raw text, so not even a HELP or TYPE line of these families may appear.
    // "measure_part" has no underscore at its end in order to cover both measure_part_ and
    // measure_parts_ names.
    for (const char* absent :
         {"measure_channel_", "measure_file_", "measure_last_error", "measure_mqtt_", "measure_part"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(render_json(board.snapshot()).find("\"last_write_error\":null,\"last_device_error\":null,\"mqtt\":null"),
              std::string::npos);
    EXPECT_NE(render_json(board.snapshot()).find("\"parts\":null"), std::string::npos);
}

// Values lost that nothing can count are unknown wherever they are read,
// never 0: NaN for Prometheus, null in JSON, "unknown" in the service status.
TEST(BoardRendering, UnknownValuesLostAreNotZero) {
    MetricsBoard board;
    // A negative count stands for unknown. The newline before the name in the search below ties
    // the match to the sample line itself, not to a HELP or TYPE line that mentions it.
    board.set_values_lost(-1);
    const std::string text = render_prometheus(board.snapshot());
    const CommandResult parsed = run_command(CHECK_EXPOSITION, text);
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    EXPECT_NE(text.find("\nmeasure_values_lost_total NaN\n"), std::string::npos) << text;
    EXPECT_NE(render_json(board.snapshot()).find("\"values_lost\":null"), std::string::npos);
    EXPECT_EQ(run_status_text("streaming", 5, -1), "streaming: 5 rows, unknown values lost");
    EXPECT_EQ(run_status_text("streaming", 5, 3), "streaming: 5 rows, 3 values lost");
}

TEST(MetricsBoard, SlotsRunOutWithoutHarmAndALayoutStartsAfresh) {
    MetricsBoard board;
    for (int i = 0; i < board_file_slots; ++i) {
        std::string name = "file ";
        name += std::to_string(i);
        EXPECT_EQ(board.add_file(FileRole::output, name), i);
    }
    // With every slot taken the answer is -1 and not an error, so callers may pass that index on:
    // adding bytes to it does nothing.
    EXPECT_EQ(board.add_file(FileRole::output, "one too many"), -1);
    board.add_file_bytes(-1, 10); // a file the board could not take: ignored
    // board_file_slots is the first index past the end, the nearest wrong one from above.
    board.set_file_name(board_file_slots, "ignored");
    // The same path takes a new slot each time; disks are not merged by path.
    for (int i = 0; i < board_disk_slots; ++i)
        EXPECT_EQ(board.add_disk("/d"), i);
    EXPECT_EQ(board.add_disk("/d"), -1);
    board.set_channel(3, "pH", "");
    EXPECT_EQ(board.snapshot().files.size(), static_cast<std::size_t>(board_file_slots));

    // Clearing gives the slots back: the next file gets index 0, and the channel and disks set
    // above are gone from the snapshot.
    board.clear_layout();
    EXPECT_EQ(board.add_file(FileRole::debug, "debug.txt"), 0);
    const BoardSnapshot snapshot = board.snapshot();
    ASSERT_EQ(snapshot.files.size(), 1u);
    EXPECT_EQ(snapshot.files[0].bytes_written, 0u);
    EXPECT_TRUE(snapshot.channels.empty());
    EXPECT_TRUE(snapshot.disks.empty());
}

} // namespace
