// A recording with its descriptions: two streams, the second going on in a
// second part (one block of it lost between the parts), each part with the
// records of its streams. The record of every block, clock times and lane
// labels; the export pass's streams, times and gaps; descriptions that are
// missing, damaged or newer; rows that wait too long for their block line.
#include "tests/viewer/raw_text.h"
#include "viewer/export_pass.h"
#include "viewer/index_builder.h"
#include "viewer/recording_clock.h"
#include "viewer/recording_description.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace viewer {
namespace {

constexpr int64_t first_start_us = 1798977600000000; // 2027-01-03T12:00:00Z
constexpr int64_t second_start_us = first_start_us + 3600000000;

StreamDescription record(int64_t start_us, uint64_t offset, int64_t first_block, bool continued) {
    StreamDescription r;
    r.unit_start_us = start_us;
    r.raw_data_offset = offset;
    r.first_block = first_block;
    r.continued = continued;
    r.channels = {{1, "pressure", "mbar"},
                  {8, "temperature",
                   "\xC2\xB0"
                   "C"}};
    r.interval_granted_us = 10000.0;
    return r;
}

// Streams of 10 rows a block, 0.1 s each.
std::vector<TestBlock> blocks(int first_index, int count, int base) {
    std::vector<TestBlock> made;
    for (int b = 0; b < count; ++b) {
        TestBlock block;
        block.running_index = first_index + b;
        block.start_time = 0.1 * (first_index + b - 1);
        block.end_time = block.start_time + 0.1;
        for (int r = 0; r < 10; ++r)
            block.rows.push_back({base + b * 10 + r, -(base + b * 10 + r)});
        made.push_back(block);
    }
    return made;
}

struct CapturedStream {
    ExportStream stream;
    std::vector<int16_t> samples;
    std::vector<double> times;
    std::vector<int64_t> time_us;
    std::vector<ExportGap> gaps;
};

class CapturingSink : public ExportSink {
public:
    bool begin_stream(const ExportStream& stream, std::string&) override {
        streams.push_back({stream, {}, {}, {}, {}});
        return true;
    }
    bool rows(const int16_t* samples, const double* times, const int64_t* time_us, std::size_t count,
              std::string&) override {
        CapturedStream& s = streams.back();
        s.samples.insert(s.samples.end(), samples, samples + count * s.stream.names.size());
        s.times.insert(s.times.end(), times, times + count);
        s.time_us.insert(s.time_us.end(), time_us, time_us + count);
        return true;
    }
    void gap(const ExportGap& gap) override { streams.back().gaps.push_back(gap); }
    bool end_stream(std::string&) override { return true; }
    bool finish(std::string&) override { return true; }
    std::size_t samples_total() const {
        std::size_t total = 0;
        for (const CapturedStream& s : streams)
            total += s.samples.size();
        return total;
    }
    std::vector<CapturedStream> streams;
};

class DescribedRecording : public testing::Test {
protected:
    void SetUp() override {
        const std::string first_stream = raw_text(blocks(1, 3, 0));
        // The second stream goes on in the new part after a move aside;
        // its block 3 is lost on the way.
        const std::string first_part = first_stream + raw_text(blocks(1, 2, 100));
        const std::string second_part = "\r\n" + raw_text(blocks(4, 2, 200));
        dir_.write("rd_20270103_130000.txt", first_part);
        dir_.write("rd.txt", second_part);
        dir_.write("rd_20270103_130000.txt.json",
                   description_line(record(first_start_us, 0, 1, false)) +
                       description_line(record(second_start_us, first_stream.size(), 1, false)));
        dir_.write("rd.txt.json", description_line(record(second_start_us, 0, 4, true)));
    }

    void open() {
        std::string error;
        ASSERT_TRUE(recording_.open({dir_.file("rd_20270103_130000.txt"), dir_.file("rd.txt")}, error)) << error;
        description_.read(recording_);
        builder_ = std::make_unique<IndexBuilder>(recording_);
        builder_->run();
    }

    TempFolder dir_;
    Recording recording_;
    RecordingDescription description_;
    std::unique_ptr<IndexBuilder> builder_;
};

TEST_F(DescribedRecording, EverySampleHasTheClockTimeOfItsStream) {
    open();
    EXPECT_TRUE(description_.complete()) << description_.problem();
    RecordingClock clock(description_, builder_->index());
    EXPECT_EQ(clock.channel_labels(recording_), (std::vector<std::string>{"pressure [mbar]",
                                                                          "temperature [\xC2\xB0"
                                                                          "C]"}));
    const struct {
        uint64_t sample;
        int64_t expected_us;
    } cases[] = {
        {0, first_start_us},
        {15, first_start_us + 150000},  // block 2, row 5
        {30, second_start_us},          // the second stream's first row
        {50, second_start_us + 300000}, // in the second part: block 4, after the lost block 3
        {69, second_start_us + 490000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock.clock_us(c.sample), c.expected_us) << "sample " << c.sample;
    }
    EXPECT_EQ(local_clock_text(0, false, true).size(), 12u); // "HH:MM:SS.mmm" in any zone
}

TEST_F(DescribedRecording, ExportPassGivesStreamsAcrossPartsWithTheirGaps) {
    open();
    CapturingSink sink;
    ExportCounts counts;
    std::string error;
    ASSERT_TRUE(run_export_pass(recording_, description_, {}, sink, counts, error)) << error;
    ASSERT_EQ(sink.streams.size(), 2u);
    EXPECT_EQ(counts.rows, 70u);
    EXPECT_EQ(counts.undescribed_streams, 0);
    const CapturedStream& second = sink.streams[1];
    EXPECT_EQ(second.stream.channels, (std::vector<int>{1, 8}));
    ASSERT_EQ(second.times.size(), 40u);
    EXPECT_EQ(second.samples[2 * 20], 200); // the first row of the second part
    EXPECT_EQ(second.samples[2 * 20 + 1], -200);
    EXPECT_EQ(second.time_us[20], second_start_us + 300000);
    for (std::size_t k = 1; k < second.times.size(); ++k)
        EXPECT_LT(second.times[k - 1], second.times[k]) << k;
    ASSERT_EQ(second.gaps.size(), 1u);
    EXPECT_EQ(second.gaps[0].row, 20u);
    EXPECT_EQ(second.gaps[0].first_block, 3);
    EXPECT_EQ(second.gaps[0].blocks, 1);
    EXPECT_NEAR(second.gaps[0].seconds, 0.1, 1e-9);
    EXPECT_TRUE(sink.streams[0].gaps.empty());

    // A span by the clock: the second stream's last 0.2 s.
    ExportSpan span;
    span.from = SpanBound{true, static_cast<double>(second_start_us) * 1e-6 + 0.4};
    CapturingSink part;
    ASSERT_TRUE(run_export_pass(recording_, description_, span, part, counts, error)) << error;
    ASSERT_EQ(part.streams.size(), 1u);
    EXPECT_EQ(part.streams[0].stream.number, 1);
    EXPECT_EQ(part.streams[0].times.size(), 10u);
    EXPECT_TRUE(part.streams[0].gaps.empty()); // the gap lies before the span
}

// The pass reads its chunks on several threads: however the parts are cut
// (down to a byte a chunk, borders inside lines, CR LF and the header),
// the rows, times, gaps and streams are those of one chunk a part, and a
// value that is no sample is named at the same line.
TEST_F(DescribedRecording, ExportPassIsTheSameWhereverTheChunksEnd) {
    open();
    auto capture = [&](const Recording& recording, const RecordingDescription& description, uint64_t chunk_bytes,
                       CapturingSink& sink, std::string& error) {
        ExportCounts counts;
        return run_export_pass(recording, description, {}, sink, counts, error, nullptr, nullptr, chunk_bytes);
    };
    CapturingSink whole;
    std::string error;
    ASSERT_TRUE(capture(recording_, description_, 1u << 30, whole, error)) << error;
    ASSERT_EQ(whole.streams.size(), 2u);
    for (uint64_t chunk_bytes : {1, 2, 3, 7, 20, 64, 333}) {
        SCOPED_TRACE(chunk_bytes);
        CapturingSink cut;
        ASSERT_TRUE(capture(recording_, description_, chunk_bytes, cut, error)) << error;
        ASSERT_EQ(cut.streams.size(), whole.streams.size());
        for (std::size_t s = 0; s < whole.streams.size(); ++s) {
            const CapturedStream& a = whole.streams[s];
            const CapturedStream& b = cut.streams[s];
            EXPECT_EQ(a.stream.number, b.stream.number);
            EXPECT_EQ(a.stream.record, b.stream.record);
            EXPECT_EQ(a.stream.names, b.stream.names);
            EXPECT_EQ(a.samples, b.samples);
            EXPECT_EQ(a.times, b.times);
            EXPECT_EQ(a.time_us, b.time_us);
            ASSERT_EQ(a.gaps.size(), b.gaps.size());
            for (std::size_t g = 0; g < a.gaps.size(); ++g) {
                EXPECT_EQ(a.gaps[g].row, b.gaps[g].row);
                EXPECT_EQ(a.gaps[g].first_block, b.gaps[g].first_block);
                EXPECT_EQ(a.gaps[g].seconds, b.gaps[g].seconds);
            }
        }
    }

    // A header (with a number past the 16 bits that is no row), then a value
    // that is no sample deep in the file.
    std::vector<TestBlock> bad = blocks(1, 4, 0);
    bad[2].rows[3][1] = 40000;
    dir_.write("bad.txt", "Measure 1.0\r\n\r\nTime\t99999\r\n" + raw_text(bad));
    Recording recording;
    ASSERT_TRUE(recording.open({dir_.file("bad.txt")}, error)) << error;
    RecordingDescription description;
    description.read(recording);
    CapturingSink sink;
    std::string expected;
    ASSERT_FALSE(capture(recording, description, 1u << 30, sink, expected));
    EXPECT_NE(expected.find("line 29 of "), std::string::npos) << expected;
    for (uint64_t chunk_bytes : {1, 5, 16, 100}) {
        CapturingSink cut;
        ASSERT_FALSE(capture(recording, description, chunk_bytes, cut, error));
        EXPECT_EQ(error, expected) << chunk_bytes;
        EXPECT_EQ(cut.samples_total(), sink.samples_total()) << chunk_bytes;
    }
}

TEST_F(DescribedRecording, UnreadableDescriptionsLeaveThePartUndescribed) {
    std::string newer = description_line(record(first_start_us, 0, 1, false));
    newer.replace(newer.find("\"format\":1"), 10, "\"format\":9");
    const struct {
        const char* name;
        std::string text; // of the first part's description; null: none
        bool present;
        std::string problem;
    } cases[] = {
        {"missing", "", false, "no description " + dir_.file("rd_20270103_130000.txt.json")},
        {"cut", "{\"format\":1,\"first_bl", true, "is damaged (line 1: it is no JSON object)"},
        {"newer", newer, true, "is from a newer version (line 1: it was written in format 9"},
        {"out of order",
         description_line(record(first_start_us, 500, 1, false)) +
             description_line(record(second_start_us, 0, 1, false)),
         true, "is damaged (line 2: its stream begins before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.file("rd_20270103_130000.txt.json");
        std::remove(file.c_str());
        if (c.present) dir_.write("rd_20270103_130000.txt.json", c.text);
        RecordingDescription description;
        Recording recording;
        std::string error;
        ASSERT_TRUE(recording.open({dir_.file("rd_20270103_130000.txt"), dir_.file("rd.txt")}, error));
        description.read(recording);
        EXPECT_NE(description.problem().find(c.problem), std::string::npos) << description.problem();
        EXPECT_EQ(description.record_for(0, 0), nullptr);
        EXPECT_NE(description.record_for(1, 0), nullptr); // the other part keeps its own
        // The export still works; the first stream is not described.
        CapturingSink sink;
        ExportCounts counts;
        ASSERT_TRUE(run_export_pass(recording, description, {}, sink, counts, error)) << error;
        ASSERT_EQ(sink.streams.size(), 2u);
        EXPECT_EQ(sink.streams[0].stream.time_base, TimeBase::unit_start);
        EXPECT_EQ(sink.streams[0].stream.names, (std::vector<std::string>{"channel 0", "channel 1"}));
        EXPECT_EQ(counts.undescribed_streams, 2);
    }
}

// Rows without a block line after them (a run killed mid-block, or a file
// without block lines) are passed on in batches once too many wait: more of
// them than one batch, cut into chunks anywhere, keep their order, and their
// times go on at the pace of the last block, or count rows without one.
TEST(ExportPass, RowsWithoutTheirBlockLineGoOnInOrderAtThePace) {
    constexpr int unblocked = 600000; // more than twice what the pass holds
    auto row = [](int k) { return std::to_string(k % 30000) + "\t" + std::to_string(-(k % 777)) + "\t"; };
    std::string after_block = raw_text({TestBlock{{{5, 6}, {7, 8}}, 0.0, 0.1, 1}});
    std::string without_blocks;
    for (int k = 0; k < unblocked; ++k) {
        after_block += "\r\n" + row(k);
        without_blocks += (k > 0 ? "\r\n" : "") + row(k);
    }
    TempFolder dir;
    dir.write("after_block.txt", after_block);
    dir.write("without_blocks.txt", without_blocks);
    for (const char* name : {"after_block.txt", "without_blocks.txt"}) {
        SCOPED_TRACE(name);
        const bool blocked = std::string(name) == "after_block.txt";
        Recording recording;
        std::string error;
        ASSERT_TRUE(recording.open({dir.file(name)}, error)) << error;
        RecordingDescription description;
        description.read(recording);
        CapturingSink sink;
        ExportCounts counts;
        ASSERT_TRUE(run_export_pass(recording, description, {}, sink, counts, error, nullptr, nullptr, 1000003))
            << error;
        ASSERT_EQ(sink.streams.size(), 1u);
        const CapturedStream& stream = sink.streams[0];
        const int before = blocked ? 2 : 0;
        ASSERT_EQ(stream.times.size(), static_cast<std::size_t>(before + unblocked));
        int wrong = 0;
        for (int k = 0; k < unblocked; ++k) {
            const std::size_t at = static_cast<std::size_t>(before + k);
            const double time = blocked ? (2 + k) * 0.05 : k;
            wrong += stream.samples[2 * at] != k % 30000 || stream.samples[2 * at + 1] != -(k % 777) ||
                     std::abs(stream.times[at] - time) > 1e-6;
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace viewer
