// The row-sequence check must find every way a raw data file can go wrong:
// a lost, repeated or swapped row, a wrong block line, a missing empty line,
// a part that does not begin anew, a cut line where none may be.
#include "tests/support/row_sequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// Channels 1 and 2 together number the samples, so a lost, repeated or moved row shows in its
// values; row() must write the same numbers.
const std::string spec = "fast; ch1=steps(1,1,30000); ch2=steps(1,30000,30000); ch5=const(-7)";

RowSequenceOptions options() {
    RowSequenceOptions o;
    o.sim_spec = spec;
    o.channels = {1, 2, 5};
    return o;
}

// Sample 5 gives "5\t0\t-7\t" and sample 30000 gives "0\t1\t-7\t".
std::string row(uint64_t k) {
    return std::to_string(k % 30000) + "\t" + std::to_string(k / 30000) + "\t-7\t";
}

// The index is written twice, as running index and as serial number.
std::string block_line(double start, double end, int index, int rows) {
    char text[200];
    std::snprintf(text, sizeof text, "%.6f \t%.6f \t%i \t%i \t%i \t last line of block", start, end, index, index,
                  rows);
    return text;
}

// A stream as measure writes it: blocks of `rows` rows, `blocks` of them,
// starting at sample `first` and block `first_block` (0-based).
std::string stream(uint64_t first, int first_block, int blocks, int rows, bool leading_newline) {
    // The line end goes in front of each row, not behind it. After a block line, which brings its
    // own "\r\n", this makes the empty line between blocks. With `leading_newline` the text also
    // begins with an empty line, as a later part must.
    std::string text;
    uint64_t k = first;
    for (int b = first_block; b < first_block + blocks; ++b) {
        for (int r = 0; r < rows; ++r, ++k) {
            if (leading_newline || k != first) text += "\r\n";
            text += row(k);
        }
        text += block_line(b * 0.1, (b + 1) * 0.1, b + 1, rows) + "\r\n";
    }
    return text;
}

// `ok` is the verdict expected when the changed text is fed as the last file, where a partial last
// line is allowed.
struct Case {
    const char* name;
    std::function<void(std::string& whole)> change; // applied to one file of 3 blocks x 4 rows
    bool ok;
};

TEST(RowSequence, FindsEveryKindOfFault) {
    const std::string good = stream(0, 0, 3, 4, false);
    // The assertion makes a case fail if its text is not found, since it would otherwise test the
    // unchanged stream. It leaves only this lambda, so the remaining cases still run.
    auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    const std::vector<Case> cases = {
        {"unchanged", [](std::string&) {}, true},
        {"a row lost", [&](std::string& t) { replace(t, row(5) + "\r\n", ""); }, false},
        {"a row repeated", [&](std::string& t) { replace(t, row(5) + "\r\n", row(5) + "\r\n" + row(5) + "\r\n"); },
         false},
        {"two rows swapped", [&](std::string& t) { replace(t, row(5) + "\r\n" + row(6), row(6) + "\r\n" + row(5)); },
         false},
        {"a sample changed", [&](std::string& t) { replace(t, row(9), "9\t0\t-8\t"); }, false},
        {"a block count wrong", [&](std::string& t) { replace(t, "2 \t4 \t last", "2 \t5 \t last"); }, false},
        {"a running index skipped", [&](std::string& t) { replace(t, "\t2 \t2 \t4", "\t3 \t2 \t4"); }, false},
        {"a block time gap", [&](std::string& t) { replace(t, "0.200000 \t0.300000", "0.250000 \t0.300000"); }, false},
        {"no empty line after a block line",
         [&](std::string& t) { replace(t, "last line of block\r\n\r\n", "last line of block\r\n"); }, false},
        {"an empty line inside a block", [&](std::string& t) { replace(t, row(1) + "\r\n", row(1) + "\r\n\r\n"); },
         false},
        {"a bare line feed", [&](std::string& t) { replace(t, row(1) + "\r\n", row(1) + "\n"); }, false},
        {"an extra field", [&](std::string& t) { replace(t, row(2) + "\r\n", row(2) + "1\t\r\n"); }, false},
        {"a block line cut at the end", [](std::string& t) { t.resize(t.size() - 12); }, true},
        {"a row cut at the end", [&](std::string& t) { t += "\r\n" + row(12).substr(0, 3); }, true},
        {"a complete row without its line end", [&](std::string& t) { t += "\r\n" + row(12); }, true},
        {"a wrong row at the end", [&](std::string& t) { t += "\r\n" + row(13); }, false},
        {"cut between the two bytes of a line end", [](std::string& t) { t.pop_back(); }, true},
    };
    // Each case gets a fresh copy and a fresh checker, because a checker that has met a fault
    // takes nothing more.
    for (const Case& c : cases) {
        std::string text = good;
        c.change(text);
        RowSequenceChecker checker(options());
        checker.feed_text(text, true, "raw.txt");
        EXPECT_EQ(checker.ok(), c.ok) << c.name << ": " << checker.error();
    }
}

TEST(RowSequence, CountsRowsAndPartialLastLine) {
    RowSequenceChecker checker(options());
    // Two blocks of five rows are samples 0 to 9. Row 10 is complete but lacks its line end, so it
    // counts as the eleventh row, as the open block's only row, and as a partial line.
    ASSERT_TRUE(checker.feed_text(stream(0, 0, 2, 5, false) + "\r\n" + row(10), true, "raw.txt")) << checker.error();
    EXPECT_EQ(checker.rows(), 11u);
    EXPECT_EQ(checker.blocks(), 2u);
    EXPECT_EQ(checker.rows_in_open_block(), 1u);
    EXPECT_TRUE(checker.partial_last_line());
}

TEST(RowSequence, PartsFollowOnAcrossFiles) {
    // The three texts hold samples 0 to 7, 8 to 11 and 12 to 19, with blocks 1 to 2, 3, and 4 to
    // 5.
    RowSequenceChecker checker(options());
    ASSERT_TRUE(checker.feed_text(stream(0, 0, 2, 4, false), false, "part1")) << checker.error();
    ASSERT_TRUE(checker.feed_text(stream(8, 2, 1, 4, true), false, "part2")) << checker.error();
    ASSERT_TRUE(checker.feed_text(stream(12, 3, 2, 4, true), true, "raw.txt")) << checker.error();
    EXPECT_EQ(checker.rows(), 20u);
    EXPECT_EQ(checker.files(), 3u);

    RowSequenceChecker no_empty_line(options());
    no_empty_line.feed_text(stream(0, 0, 1, 4, false), false, "part1");
    EXPECT_FALSE(no_empty_line.feed_text(stream(4, 1, 1, 4, false), true, "raw.txt"));

    RowSequenceChecker cut_part(options());
    std::string first = stream(0, 0, 1, 4, false);
    // This takes off the line end and the last three letters of "block". Such a cut is accepted in
    // the last file, but this text is fed as an earlier part.
    first.resize(first.size() - 5);
    EXPECT_FALSE(cut_part.feed_text(first, false, "part1"));

    RowSequenceChecker repeated_part(options());
    repeated_part.feed_text(stream(0, 0, 1, 4, false), false, "part1");
    // The second text is well formed in itself; it fails because it begins with sample 0 where
    // sample 4 belongs.
    EXPECT_FALSE(repeated_part.feed_text(stream(0, 0, 1, 4, true), true, "raw.txt"));
}

TEST(RowSequence, GapsAreCountedOnlyWhenAllowed) {
    std::string text = stream(0, 0, 1, 4, false);
    // Block 2 follows block 1 in index and time, so the only fault is the jump from sample 3 to
    // sample 100.
    std::string later = stream(100, 1, 1, 4, true);
    RowSequenceChecker strict(options());
    EXPECT_FALSE(strict.feed_text(text + later, true, "raw.txt"));

    RowSequenceOptions lenient = options();
    lenient.allow_gaps = true;
    RowSequenceChecker with_gaps(lenient);
    ASSERT_TRUE(with_gaps.feed_text(text + later, true, "raw.txt")) << with_gaps.error();
    // Samples 4 to 99 are missing: the position ends at 104 with 8 rows found.
    EXPECT_EQ(with_gaps.skipped(), 96u);
    EXPECT_EQ(with_gaps.rows(), 8u);

    RowSequenceChecker backwards(lenient);
    // Sample 2 comes where 4 belongs. The search runs through its full length without a match,
    // since channel 2 tells sample 2 from sample 30002.
    EXPECT_FALSE(backwards.feed_text(stream(0, 0, 1, 4, false) + stream(2, 1, 1, 4, true), true, "raw.txt"));
}

// Without a --sim text only the layout is checked; the values are kept for the test.
TEST(RowSequence, LayoutAloneKeepsValuesAndFindsLayoutFaults) {
    const std::string good = stream(0, 0, 3, 4, false);
    const RawText parsed = parse_raw_text(good, 3);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.rows.size(), 12u);
    EXPECT_EQ(parsed.rows[5], (std::vector<int>{5, 0, -7}));
    ASSERT_EQ(parsed.blocks.size(), 3u);
    // The times are compared as text, with their six decimals.
    EXPECT_EQ(parsed.blocks[1].start, "0.100000");
    EXPECT_EQ(parsed.blocks[1].end, "0.200000");
    EXPECT_EQ(parsed.blocks[1].index, 2);
    EXPECT_EQ(parsed.blocks[1].count, 4ul);
    // Three blocks have two empty lines between them; the text ends with the last block's line
    // end, so no third one follows.
    EXPECT_EQ(parsed.empty_lines, 2u);

    // These are faults that show without knowing the samples. The last one differs from the
    // accepted row without its line end in the first test only in that parse_raw_text does not
    // allow a partial line.
    const std::pair<const char*, std::string> faults[] = {
        {"a block count wrong",
         good.substr(0, good.find("1 \t4 \t last")) + "1 \t5" + good.substr(good.find(" \t last"))},
        {"no empty line after a block line",
         row(0) + block_line(0, 0.1, 1, 1) + "\r\n" + row(1) + block_line(0.1, 0.2, 2, 1) + "\r\n"},
        {"a letter for a number", "5\tx\t-7\t\r\n"},
        {"a short row", "5\t0\t\r\n"},
        {"the last line without its end", good + "\r\n" + row(12)},
    };
    for (const auto& [name, text] : faults) {
        EXPECT_FALSE(parse_raw_text(text, 3).ok) << name;
    }
}

TEST(RowSequence, BadSettingsAreErrors) {
    RowSequenceOptions bad = options();
    bad.sim_spec = "ch1=wobble(3)";
    // The constructor alone must report the fault, before anything is fed.
    EXPECT_FALSE(RowSequenceChecker(bad).ok());
    bad = options();
    // The simulator's channels end at 10.
    bad.channels = {11};
    EXPECT_FALSE(RowSequenceChecker(bad).ok());
}

} // namespace
