// `--info` against the real kolvex: a recording rotated twice within one
// second (parts with the counter), with blocks missing and a new stream,
// gives kolvex's counts summed over its parts, and what the fixture holds.
#include "viewer/recording_info.h"
#include "common/zstd_part.h"
#include "tests/kolvex/kolvex_run.h"
#include "tests/support/program_run.h"
#include "tests/viewer/raw_text.h"
#include "viewer/recording.h"
#include "viewer/recording_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace viewer {
namespace {

// Compares the text that recording_info returns with counts taken independently from kolvex. The
// fixture writes one recording as four files, info_fields turns the info text into a map, and
// checker_counts runs kolvex on one file and reads its numbers back, to be summed over the files.
// Further tests compress some of the files, leave the thresholds out, and run the viewer program
// itself, each time against the same fixture. A line without ": " is skipped by info_fields, so a
// missing field shows up as an exception from at().
std::map<std::string, std::string> info_fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return fields;
}

// kolvex's jump count and per-column over- and underflows for one file.
struct CheckerCounts {
    int64_t jumps = 0;
    std::vector<int64_t> overflows, underflows;
};

// Reads `columns` numbers for each list. A label that is not found is reported with kolvex's whole
// output, but the run goes on with counts of 0.
CheckerCounts checker_counts(const TempFolder& dir, const std::string& name, const std::string& thresholds,
                             std::size_t columns) {
    const std::string out = run_kolvex(dir.path(), {name, "j", thresholds, "x", "0_2000000000"}).output;
    CheckerCounts counts;
    // Gives a stream that begins just behind the label, so the next >> reads its first number. The
    // labels must match kolvex's spacing and tab exactly. The stream is empty when the label is
    // absent.
    auto after = [&](const std::string& label) {
        const std::size_t at = out.find(label);
        EXPECT_NE(at, std::string::npos) << label << " in\n" << out;
        return std::istringstream(at == std::string::npos ? "" : out.substr(at + label.size()));
    };
    after("jumping   lines:\t") >> counts.jumps;
    for (auto [label, list] : {std::pair{"overflows  for each channel:\t", &counts.overflows},
                               std::pair{"underflows for each channel:\t", &counts.underflows}}) {
        std::istringstream in = after(label);
        // Zeros first, so numbers that cannot be read stay 0 and both lists have `columns` entries
        // for the summing.
        list->assign(columns, 0);
        for (int64_t& n : *list)
            in >> n;
    }
    return counts;
}

// Separated by single spaces with none at the end, as the info writes its lists: {3, 0} gives "3
// 0".
std::string joined(const std::vector<int64_t>& numbers) {
    std::string text;
    for (int64_t n : numbers) {
        if (!text.empty()) text += ' ';
        text += std::to_string(n);
    }
    return text;
}

// gtest builds a new fixture for each test, so files that one test compresses are written afresh
// for the next.
class RecordingInfoTest : public ::testing::Test {
protected:
    // Blocks 1..4, then 6..8 (block 5 missing), rotated within one second
    // twice, then 12..13 (three missing), then a new stream 1..3.
    void SetUp() override {
        write("rd_20270103_104512.txt", random_blocks(1, 4, 120, 3, true), "");
        // The running index goes from 4 to 6 here and from 8 to 12 in the next file: 1 + 3 = 4
        // blocks missing. The gaps lie between files, so they are counted only when the parts are
        // read as one recording.
        write("rd_20270103_104512_01.txt", random_blocks(2, 3, 120, 3, true, 6, 0.5), "\r\n");
        write("rd_20270103_104512_02.txt", random_blocks(3, 2, 120, 3, true, 12, 1.1), "\r\n");
        // The index falls back from 13 to 1, which makes the second stream and adds nothing to the
        // missing blocks.
        auto last = random_blocks(4, 3, 120, 3, true, 1, 0.0);
        last.back().end_time = 0.25; // a short last block
        write("rd.txt", last, "\r\n");
    }

    void write(const std::string& name, const std::vector<TestBlock>& blocks, const std::string& lead) {
        dir.write(name, lead + raw_text(blocks));
        names.push_back(name);
    }

    TempFolder dir;
    std::vector<std::string> names; // in the order written
};

TEST_F(RecordingInfoTest, CountsOfEveryPartAsKolvexGivesThem) {
    const std::string thresholds = "150_60";
    std::string text, error;
    // Begins from a part in the middle: recording_parts has to find the earlier and the later ones
    // too.
    ASSERT_TRUE(recording_info(recording_parts(dir.file("rd_20270103_104512_01.txt")), thresholds, text, error))
        << error;
    const auto fields = info_fields(text);
    EXPECT_EQ(fields.at("parts"), "4");
    // 4 + 3 + 2 + 3 = 12 blocks of 120 rows.
    EXPECT_EQ(fields.at("rows"), std::to_string(12 * 120));
    EXPECT_EQ(fields.at("channels"), "3");
    EXPECT_EQ(fields.at("streams"), "2");
    EXPECT_EQ(fields.at("blocks missing"), "4");
    EXPECT_EQ(fields.at("first time"), "0.000000");
    // 0.2 + 119/120 * 0.05 = 0.249583: a row's time is where it begins, so the last one lies
    // before the block's end.
    EXPECT_EQ(fields.at("last time"), "0.249583"); // the last of 120 rows over 0.2 .. 0.25 s
    CheckerCounts sum;
    // Two columns, as many as "150_60" has numbers, though the recording has three channels.
    sum.overflows.assign(2, 0);
    sum.underflows.assign(2, 0);
    for (const std::string& name : names) {
        // kolvex sees one file at a time, so a jump from the last row of a part to the first of
        // the next is in none of these counts, and the info must not add one.
        const CheckerCounts part = checker_counts(dir, name, thresholds, 2);
        sum.jumps += part.jumps;
        for (std::size_t c = 0; c < 2; ++c) {
            sum.overflows[c] += part.overflows[c];
            sum.underflows[c] += part.underflows[c];
        }
    }
    // Without jumps in the fixture the comparison below would hold for 0 and prove little.
    EXPECT_GT(sum.jumps, 0);
    EXPECT_EQ(fields.at("jumping lines"), std::to_string(sum.jumps));
    EXPECT_EQ(fields.at("overflows"), joined(sum.overflows));
    EXPECT_EQ(fields.at("underflows"), joined(sum.underflows));
}

// Parts that Measure compressed: the same recording, the same info, and the
// same samples read anywhere in them.
TEST_F(RecordingInfoTest, CompressedPartsGiveTheSameInfo) {
    const std::string thresholds = "150_60";
    std::string plain_text, error;
    // Taken before the loop compresses anything, as the text to compare with.
    ASSERT_TRUE(recording_info(recording_parts(dir.file("rd.txt")), thresholds, plain_text, error)) << error;
    // Only the first and third parts, so the recording mixes compressed and plain files.
    for (const char* part : {"rd_20270103_104512.txt", "rd_20270103_104512_02.txt"}) {
        CompressedPart made;
        ASSERT_TRUE(compress_part(dir.file(part), 3, made, error)) << error;
    }
    const std::vector<std::string> parts = recording_parts(dir.file("rd.txt"));
    ASSERT_EQ(parts.size(), 4u);
    // The compressed file takes the place of the plain one in the list, and the order stays that
    // of the rotation.
    EXPECT_EQ(parts[0], dir.file("rd_20270103_104512.txt.zst"));
    EXPECT_EQ(parts[2], dir.file("rd_20270103_104512_02.txt.zst"));
    std::string compressed_text;
    ASSERT_TRUE(recording_info(parts, thresholds, compressed_text, error)) << error;
    EXPECT_EQ(compressed_text, plain_text);

    // Reads that begin anywhere, across the end, past it.
    Recording recording;
    ASSERT_TRUE(recording.open(parts, error)) << error;
    // The same arguments as for the first file in SetUp, which has no leading empty line, give the
    // same text again.
    const std::string original = raw_text(random_blocks(1, 4, 120, 3, true));
    // The size of a compressed part is that of its text, not of the file on disk; the offsets
    // below count in the text as well.
    ASSERT_EQ(recording.parts()[0].size, original.size());
    for (uint64_t at : {uint64_t{0}, uint64_t{1}, uint64_t{original.size() / 2}, uint64_t{original.size() - 3},
                        uint64_t{original.size()}}) {
        char buffer[100] = {};
        const std::size_t got = read_part_at(recording.parts()[0], buffer, sizeof buffer, at);
        // Near the end fewer than 100 bytes come back: 3 at size - 3 and none at size, where
        // substr still gives an empty string.
        EXPECT_EQ(std::string(buffer, got), original.substr(at, sizeof buffer)) << at;
    }
}

TEST_F(RecordingInfoTest, WithoutThresholdsNoCheckerCounts) {
    std::string text, error;
    // The path is passed directly, without recording_parts, so the three blocks of rd.txt stand
    // alone: 3 * 120 = 360 rows.
    ASSERT_TRUE(recording_info({dir.file("rd.txt")}, std::nullopt, text, error)) << error;
    const auto fields = info_fields(text);
    EXPECT_EQ(fields.at("parts"), "1");
    EXPECT_EQ(fields.at("rows"), "360");
    EXPECT_EQ(fields.at("blocks missing"), "0");
    EXPECT_EQ(fields.count("jumping lines"), 0u);
}

#ifdef VIEWER_BINARY
// The program: no window and no display needed; errors on standard error.
TEST_F(RecordingInfoTest, ProgramPrintsTheInfoWithoutADisplay) {
    RunOptions options;
    options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    // The program gets a relative name and runs in the folder, while the call below uses the full
    // path; the texts must still be equal.
    const ProgramRun run =
        run_program(VIEWER_BINARY, {"--info", "rd.txt", "--thresholds", "150_60"}, dir.path(), options);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text, error;
    ASSERT_TRUE(recording_info(recording_parts(dir.file("rd.txt")), std::string("150_60"), text, error));
    EXPECT_EQ(run.out, text);
    const ProgramRun missing = run_program(VIEWER_BINARY, {"--info", "none.txt"}, dir.path(), options);
    EXPECT_EQ(missing.status, 1);
    // The message repeats the name as it was typed.
    EXPECT_NE(missing.err.find("cannot open none.txt"), std::string::npos) << missing.err;
}
#endif

} // namespace
} // namespace viewer
