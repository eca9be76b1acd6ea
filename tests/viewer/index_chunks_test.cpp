// The index built from chunks on several threads against the same index
// read in one chunk on one thread: borders anywhere (inside a block, right
// after a header line, at a bucket's end) change nothing: buckets, jumps
// across a border, checkpoints, blocks and gaps, and the markers found.
#include "viewer/index_chunks.h"
#include "tests/kolvex/kolvex_run.h"
#include "tests/viewer/raw_text.h"
#include "viewer/markers.h"
#include "viewer/recording_parts.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

std::shared_ptr<RecordingIndex> indexed(const Recording& recording, uint64_t chunk_bytes, int threads) {
    auto index = std::make_shared<RecordingIndex>(recording.channel_count());
    std::atomic<bool> stop{false};
    build_index(recording, *index, stop, IndexOptions{chunk_bytes, threads});
    EXPECT_TRUE(index->finished());
    EXPECT_EQ(index->error(), "");
    return index;
}

void expect_same(const Recording& recording, const RecordingIndex& a, const RecordingIndex& b) {
    ASSERT_EQ(a.sample_count(), b.sample_count());
    ASSERT_EQ(a.base_buckets(), b.base_buckets());
    const auto sa = a.base_stats(0, a.base_buckets());
    const auto sb = b.base_stats(0, b.base_buckets());
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        SCOPED_TRACE("bucket cell " + std::to_string(i));
        ASSERT_EQ(sa[i].flags, sb[i].flags);
        ASSERT_EQ(sa[i].min, sb[i].min);
        ASSERT_EQ(sa[i].max, sb[i].max);
        ASSERT_EQ(sa[i].max_jump, sb[i].max_jump);
    }
    for (uint64_t bucket = 0; bucket < a.base_buckets(); ++bucket) {
        const Checkpoint ca = *a.checkpoint(bucket);
        const Checkpoint cb = *b.checkpoint(bucket);
        ASSERT_EQ(std::tie(ca.part, ca.line_before, ca.offset), std::tie(cb.part, cb.line_before, cb.offset))
            << "checkpoint " << bucket;
    }
    const auto ga = a.gaps(0, a.sample_count() + 1);
    const auto gb = b.gaps(0, b.sample_count() + 1);
    ASSERT_EQ(ga.size(), gb.size());
    for (std::size_t i = 0; i < ga.size(); ++i) {
        EXPECT_EQ(ga[i].before_sample, gb[i].before_sample);
        EXPECT_EQ(gap_text(ga[i]), gap_text(gb[i]));
    }
    for (uint64_t s = 0; s < a.sample_count(); s += 97)
        EXPECT_EQ(a.sample_time(s), b.sample_time(s)) << s;
    const JumpThresholds thresholds = parse_thresholds("120_40_3000");
    const auto ma = find_markers(recording, a, thresholds, 0, a.sample_count(), 1000000);
    const auto mb = find_markers(recording, b, thresholds, 0, b.sample_count(), 1000000);
    ASSERT_EQ(ma.size(), mb.size());
    for (std::size_t i = 0; i < ma.size(); ++i) {
        ASSERT_EQ(std::tie(ma[i].kind, ma[i].sample, ma[i].channel, ma[i].part, ma[i].line),
                  std::tie(mb[i].kind, mb[i].sample, mb[i].channel, mb[i].part, mb[i].line))
            << "marker " << i;
    }
}

TEST(IndexChunks, AnyBordersGiveTheIndexOfOnePass) {
    TempFolder dir;
    // A first part with a header line and negative rows, a second (rotated
    // in the same second) beginning with an empty line, blocks missing,
    // a new stream, and a last part of numbers without a line feed at its end.
    const std::vector<std::vector<TestBlock>> parts = {random_blocks(1, 9, 137, 3, true),
                                                       random_blocks(2, 5, 211, 3, true, 12, 1.1),
                                                       random_blocks(3, 4, 64, 3, true, 1, 0.0)};
    dir.write("rd_20270103_104512.txt", "a\tb\tc\r\n" + raw_text(parts[0]));
    dir.write("rd_20270103_104512_01.txt", "\r\n" + raw_text(parts[1]));
    std::string last = raw_text(parts[2]);
    last += "\r\n\r\n17\t-3\t9";
    dir.write("rd.txt", last);
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.open(recording_parts(dir.file("rd.txt")), error)) << error;
    ASSERT_EQ(recording.parts().size(), 3u);
    const auto whole = indexed(recording, uint64_t{1} << 40, 1);
    EXPECT_EQ(whole->sample_count(), 9u * 137 + 5 * 211 + 4 * 64 + 1);
    // The buckets of one pass hold what the rows hold, across the parts.
    std::vector<std::vector<int>> rows;
    for (const auto& blocks : parts) {
        for (const TestBlock& block : blocks)
            rows.insert(rows.end(), block.rows.begin(), block.rows.end());
    }
    rows.push_back({17, -3, 9});
    const auto stats = whole->base_stats(0, whole->base_buckets());
    for (std::size_t r = 0; r < rows.size(); r += Pyramid::base_size) {
        for (std::size_t c = 0; c < 3; ++c) {
            int low = rows[r][c], high = low;
            for (std::size_t k = r; k < std::min(rows.size(), r + Pyramid::base_size); ++k) {
                low = std::min(low, rows[k][c]);
                high = std::max(high, rows[k][c]);
            }
            const ChannelStats& got = stats[(r / Pyramid::base_size) * 3 + c];
            ASSERT_EQ(got.min, static_cast<float>(low)) << "row " << r << " channel " << c;
            ASSERT_EQ(got.max, static_cast<float>(high)) << "row " << r << " channel " << c;
        }
    }
    for (uint64_t chunk : {1ull, 7ull, 300ull, 4096ull, 20000ull}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk) + " bytes, " + std::to_string(threads) + " threads");
            expect_same(recording, *whole, *indexed(recording, chunk, threads));
        }
    }
}

// A part with a long header: several chunks of header lines before the
// first row; their over- and underflows and jumps count with that row.
TEST(IndexChunks, AHeaderAcrossChunksCountsWithTheFirstRow) {
    TempFolder dir;
    std::string text;
    for (int k = 0; k < 40; ++k)
        text += "name" + std::to_string(k) + "\t32767\r\n";
    text += raw_text(random_blocks(4, 3, 300, 2, false));
    dir.write("plain.txt", text);
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.open({dir.file("plain.txt")}, error)) << error;
    const auto whole = indexed(recording, uint64_t{1} << 40, 1);
    EXPECT_EQ(whole->sample_count(), 900u);
    EXPECT_TRUE(whole->base_stats(0, 1)[1].flags & ChannelStats::has_overflow);
    expect_same(recording, *whole, *indexed(recording, 50, 4));
}

} // namespace
} // namespace viewer
