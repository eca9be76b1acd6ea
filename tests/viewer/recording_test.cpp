// A recording from its files: the parts of a rotation in time order, the
// index against a plain reading of every sample, gaps and times from the
// block lines, the preview, the columns of a view and the CSV export.
#include "tests/kolvex/kolvex_run.h"
#include "tests/viewer/raw_text.h"
#include "viewer/csv_export.h"
#include "viewer/index_builder.h"
#include "viewer/plot_columns.h"
#include "viewer/recording_parts.h"
#include "viewer/sample_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace viewer {
namespace {

// Joins the blocks' rows in order, so that a row's position in the result is its sample number in
// the index.
std::vector<std::vector<int>> all_rows(const std::vector<TestBlock>& blocks) {
    std::vector<std::vector<int>> rows;
    for (const TestBlock& block : blocks)
        rows.insert(rows.end(), block.rows.begin(), block.rows.end());
    return rows;
}

// The builder is made from the recording and is declared after it, so it is destroyed first.
// index() dereferences the builder and may be called only once that has been set.
struct Opened {
    Recording recording;
    std::unique_ptr<IndexBuilder> builder;
    const RecordingIndex& index() const { return *builder->index(); }
};

// The ASSERT macros return from the function they stand in and so need a void one, which is why
// the result comes back through a parameter.
void open_and_index(const std::vector<std::string>& paths, Opened& opened) {
    std::string error;
    ASSERT_TRUE(opened.recording.open(paths, error)) << error;
    opened.builder = std::make_unique<IndexBuilder>(opened.recording);
    opened.builder->run();
    ASSERT_TRUE(opened.index().finished());
    ASSERT_EQ(opened.index().error(), "");
}

// The counter of a second move within one second sorts after its stamp
// and before the next second; names that only look alike are no parts.
TEST(RecordingParts, RotatedPartsInTheOrderWrittenFromAnyPart) {
    TempFolder dir;
    for (const char* name : {"rd.txt", "rd_20240102_000000.txt", "rd_20231231_235959.txt", "rd_20240102_000000_02.txt",
                             "rd_20240102_000000_01.txt", "rd_20240102_000001.txt", "rd_2024.txt",
                             "other_20240101_000000.txt", "rd_20240101_000000.dat", "rd_20240102_000000_1.txt",
                             "rd_20240102_000000_00.txt", "rd_20240102_000000_01_01.txt"}) {
        dir.write(name, "1\t\n");
    }
    const std::vector<std::string> expected = {
        dir.file("rd_20231231_235959.txt"),    dir.file("rd_20240102_000000.txt"),
        dir.file("rd_20240102_000000_01.txt"), dir.file("rd_20240102_000000_02.txt"),
        dir.file("rd_20240102_000001.txt"),    dir.file("rd.txt")};
    for (const char* any : {"rd.txt", "rd_20240102_000000.txt", "rd_20240102_000000_02.txt"})
        EXPECT_EQ(recording_parts(dir.file(any)), expected) << any;
    EXPECT_EQ(recording_parts(dir.file("other_20240101_000000.txt")),
              std::vector<std::string>{dir.file("other_20240101_000000.txt")});
    EXPECT_EQ(recording_parts(dir.file("rd_2024.txt")), std::vector<std::string>{dir.file("rd_2024.txt")});
    EXPECT_EQ(plain_name_of_part(dir.file("rd_20240102_000000_01.txt")), dir.file("rd.txt"));
    // Moved aside, the plain file not yet begun again: the parts alone.
    std::filesystem::remove(dir.file("rd.txt"));
    EXPECT_EQ(recording_parts(dir.file("rd_20240102_000000_01.txt")),
              std::vector<std::string>(expected.begin(), expected.end() - 1));
}

TEST(RecordingOpen, ErrorsNameTheFile) {
    TempFolder dir;
    dir.write("text.txt", "only\twords\r\n\r\n");
    Recording recording;
    std::string error;
    EXPECT_FALSE(recording.open({dir.file("missing.txt")}, error));
    EXPECT_NE(error.find("cannot open " + dir.file("missing.txt")), std::string::npos) << error;
    EXPECT_FALSE(recording.open({dir.file("text.txt")}, error));
    EXPECT_NE(error.find("holds no rows of numbers"), std::string::npos) << error;
    EXPECT_FALSE(recording.open({dir.path()}, error));
}

// The first row after 10000 comment lines (far beyond the first chunk the
// file is read in) still tells the channels, as the checker reads it.
TEST(RecordingOpen, TheFirstRowIsFoundHoweverLateItComes) {
    TempFolder dir;
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "comment line " + std::to_string(i) + " of the run\r\n";
    text += "volts\tamps\r\n1.5\t-2\r\n2.5\t-3\r\n";
    dir.write("late.txt", text);
    Opened opened;
    open_and_index({dir.file("late.txt")}, opened);
    EXPECT_EQ(opened.recording.channel_names(), (std::vector<std::string>{"volts", "amps"}));
    EXPECT_EQ(opened.index().sample_count(), 2u);
}

// Every span, at every resolution, gives what a plain reading of the rows gives.
TEST(RecordingIndex, PyramidMatchesEverySpanOfThePlainRows) {
    TempFolder dir;
    const auto blocks = random_blocks(7, 23, 317, 3, true);
    dir.write("rd.txt", raw_text(blocks));
    Opened opened;
    open_and_index({dir.file("rd.txt")}, opened);
    const auto rows = all_rows(blocks);
    ASSERT_EQ(opened.index().sample_count(), rows.size());
    EXPECT_EQ(opened.recording.channel_count(), 3);

    std::mt19937 random(3);
    for (int trial = 0; trial < 300; ++trial) {
        // Spans aligned to buckets are exact; others are widened to whole buckets.
        const int level = trial % 6;
        const uint64_t size = Pyramid::base_size << level;
        const uint64_t first = (random() % (rows.size() / size + 1)) * size;
        const uint64_t last = std::min<uint64_t>(first + size * (1 + random() % 3), rows.size());
        if (first >= last) continue;
        ChannelStats got[3];
        opened.index().query(first, last, size, got);
        for (int c = 0; c < 3; ++c) {
            int low = rows[first][c], high = low;
            for (uint64_t s = first; s < last; ++s) {
                low = std::min(low, rows[s][c]);
                high = std::max(high, rows[s][c]);
            }
            ASSERT_EQ(got[c].min, static_cast<float>(low)) << first << ".." << last << " level " << level;
            ASSERT_EQ(got[c].max, static_cast<float>(high)) << first << ".." << last << " level " << level;
        }
    }
}

TEST(RecordingIndex, GapsAndTimesFromTheBlockLines) {
    TempFolder dir;
    auto blocks = random_blocks(1, 3, 10, 2, false);          // blocks 1..3, 0.0..0.3 s
    auto skipped = random_blocks(2, 2, 10, 2, false, 6, 0.5); // blocks 6..7: 2 missing, 0.2 s
    auto late = random_blocks(3, 1, 10, 2, false, 8, 0.9);    // block 8 begins 0.2 s late
    auto restart = random_blocks(4, 2, 10, 2, false, 1, 0.0); // a new stream
    for (auto* more : {&skipped, &late, &restart})
        blocks.insert(blocks.end(), more->begin(), more->end());
    dir.write("rd.txt", raw_text(blocks));
    Opened opened;
    open_and_index({dir.file("rd.txt")}, opened);
    const std::vector<Gap> gaps = opened.index().gaps(0, 1000);
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0].before_sample, 30u);
    EXPECT_EQ(gaps[0].kind, GapKind::blocks_missing);
    EXPECT_EQ(gaps[0].blocks_missing, 2);
    EXPECT_NEAR(gaps[0].seconds, 0.2, 1e-9);
    EXPECT_EQ(gaps[1].before_sample, 50u);
    EXPECT_EQ(gaps[1].kind, GapKind::time_missing);
    EXPECT_NEAR(gaps[1].seconds, 0.2, 1e-9);
    EXPECT_EQ(gaps[2].before_sample, 60u);
    EXPECT_EQ(gaps[2].kind, GapKind::new_stream);
    EXPECT_EQ(gap_text(gaps[0]), "2 blocks missing (0.200 s)");
    // Rows are evenly spaced over their block.
    EXPECT_NEAR(*opened.index().sample_time(0), 0.0, 1e-9);
    EXPECT_NEAR(*opened.index().sample_time(15), 0.15, 1e-9);
    EXPECT_NEAR(*opened.index().sample_time(30), 0.5, 1e-9);
    EXPECT_NEAR(*opened.index().sample_time(65), 0.05, 1e-9);
}

// A rotated recording reads as one: the parts in order, the rotation itself
// no gap (the running index goes on), the new part's leading empty line skipped.
TEST(RecordingIndex, RotatedPartsReadAsOneRecording) {
    TempFolder dir;
    const auto first = random_blocks(5, 4, 100, 2, false);
    const auto second = random_blocks(6, 3, 100, 2, false, 5, 0.4);
    dir.write("rd_20240101_120000.txt", raw_text(first));
    dir.write("rd.txt", "\r\n" + raw_text(second));
    Opened opened;
    open_and_index(recording_parts(dir.file("rd.txt")), opened);
    EXPECT_EQ(opened.index().sample_count(), 700u);
    EXPECT_TRUE(opened.index().gaps(0, 700).empty());
    std::vector<int> read;
    read_samples(opened.recording, opened.index(), 395, 405, [&](uint64_t, const ExaminedLine& line) {
        read.push_back(static_cast<int>(line.values[1]));
        return true;
    });
    std::vector<int> expected;
    for (int r = 95; r < 100; ++r)
        expected.push_back(first[3].rows[r][1]);
    for (int r = 0; r < 5; ++r)
        expected.push_back(second[0].rows[r][1]);
    EXPECT_EQ(read, expected);
}

TEST(RecordingIndex, FileOfNumbersWithHeaderAndWithoutTimes) {
    TempFolder dir;
    dir.write("plain.tsv", "volts\tamps\n1.5\t-2\n2.5\t-3\n\n3.5\t-4"); // no line feed at the end
    Opened opened;
    open_and_index({dir.file("plain.tsv")}, opened);
    EXPECT_EQ(opened.recording.channel_names(), (std::vector<std::string>{"volts", "amps"}));
    EXPECT_EQ(opened.index().sample_count(), 3u);
    EXPECT_FALSE(opened.index().sample_time(1).has_value());
    ChannelStats stats[2];
    opened.index().query(0, 3, 1, stats);
    EXPECT_EQ(stats[0].min, 1.5f);
    EXPECT_EQ(stats[0].max, 3.5f);
    EXPECT_EQ(stats[1].min, -4.0f);
}

// Before the index has anything the view comes from the preview; once
// indexed, a close view reads single samples and a wide one the pyramid,
// and a one-sample spike shows at every span.
TEST(PlotColumns, SpikeShowsAtEverySpanAndPreviewStandsInBeforeTheIndex) {
    TempFolder dir;
    std::vector<TestBlock> blocks(1);
    blocks[0].end_time = 1.0;
    for (int r = 0; r < 200000; ++r)
        blocks[0].rows.push_back({r == 123457 ? 5000 : 100 + r % 7});
    dir.write("spike.txt", raw_text(blocks));
    Opened opened;
    std::string error;
    ASSERT_TRUE(opened.recording.open({dir.file("spike.txt")}, error)) << error;
    const Preview preview = make_preview(opened.recording, 64, 4096);
    EXPECT_NEAR(preview.estimated_samples, 200000.0, 20000.0);
    opened.builder = std::make_unique<IndexBuilder>(opened.recording);
    ViewRange range;
    range.show_all(preview.estimated_samples);
    PlotColumns rough = compute_plot_columns(opened.recording, opened.index(), preview, range, 300);
    EXPECT_GT(std::count(rough.sources.begin(), rough.sources.end(), ColumnSource::preview), 30);

    opened.builder->run();
    for (double span = 200000; span >= 10; span /= 3) {
        range.set(123457 - span / 2, span);
        const PlotColumns columns = compute_plot_columns(opened.recording, opened.index(), preview, range, 400);
        float low = 0, high = 0;
        ASSERT_TRUE(columns.value_range(0, low, high));
        EXPECT_EQ(high, 5000.0f) << "span " << span;
        EXPECT_EQ(low, 100.0f) << "span " << span;
        EXPECT_EQ(columns.from_files, span < 400 * Pyramid::base_size) << span;
    }
}

// A few over- and underflows need not flatten the signal: without them the
// range is the signal's; a column of a flow gives its other end; when
// every column holds one, the range keeps them.
TEST(PlotColumnsRange, WithoutOverAndUnderflows) {
    auto column = [](float low, float high, uint8_t flows) {
        ChannelStats cell;
        cell.add_value(low);
        cell.add_value(high);
        cell.flags |= flows;
        return cell;
    };
    const uint8_t over = ChannelStats::has_overflow, under = ChannelStats::has_underflow;
    struct Case {
        const char* what;
        std::vector<ChannelStats> cells;
        float low, high; // with the flows
        float low_without, high_without;
    };
    const std::vector<Case> cases = {
        {"spikes both ways",
         {column(90, 110, 0), column(95, 32767, over), column(-32767, 105, under)},
         -32767,
         32767,
         90,
         110},
        {"a column of flows only", {column(100, 120, 0), column(-32767, 32767, over | under)}, -32767, 32767, 100, 120},
        {"nothing but overflows", {column(32767, 32767, over), column(32767, 32767, over)}, 32767, 32767, 32767, 32767},
        {"no flows", {column(-5, 5, 0)}, -5, 5, -5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotColumns columns;
        columns.width = static_cast<int>(c.cells.size());
        columns.channels = 1;
        columns.cells = c.cells;
        float low = 0, high = 0;
        ASSERT_TRUE(columns.value_range(0, low, high));
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        ASSERT_TRUE(columns.value_range(0, low, high, true));
        EXPECT_EQ(low, c.low_without);
        EXPECT_EQ(high, c.high_without);
    }
}

TEST(CsvExport, HeaderOfNamesAndTimeColumn) {
    TempFolder dir;
    std::vector<TestBlock> blocks(2);
    blocks[0] = {{{1, -2}, {3, -4}}, 0.0, 0.1, 1};
    blocks[1] = {{{5, -6}, {7, 32767}}, 0.1, 0.2, 2};
    dir.write("rd.txt", raw_text(blocks));
    Opened opened;
    open_and_index({dir.file("rd.txt")}, opened);
    std::string error;
    ASSERT_TRUE(export_csv(opened.recording, opened.index(), 1, 4, dir.file("out.csv"), error)) << error;
    EXPECT_EQ(dir.read("out.csv"), "time [s],channel 0,channel 1\n0.050000,3,-4\n0.100000,5,-6\n0.150000,7,32767\n");
    EXPECT_FALSE(export_csv(opened.recording, opened.index(), 0, 4, dir.file("no/such/dir.csv"), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

TEST(ViewRange, ZoomAndPanStayInsideTheRecording) {
    ViewRange range;
    range.show_all(1000);
    // Zooming by 4 divides the span, 1000 / 4 = 250, and the anchor 0.0 keeps the left edge in
    // place.
    range.zoom(4.0, 0.0);
    EXPECT_EQ(range.first(), 0.0);
    EXPECT_EQ(range.span(), 250.0);
    // The move is cut off at the end of the recording. The argument does not count samples, or the
    // view would end at 260.
    range.pan(10.0);
    EXPECT_EQ(range.last(), 1000.0);
    // Extreme factors are held at both ends: the smallest span when zooming in, the whole
    // recording when zooming out.
    range.zoom(1e9, 0.5);
    EXPECT_EQ(range.span(), ViewRange::min_span);
    range.zoom(1e-9, 0.5);
    EXPECT_TRUE(range.shows_all());
    range.set_total(2000); // a whole view stays whole as the recording grows
    EXPECT_EQ(range.span(), 2000.0);
}

} // namespace
} // namespace viewer
