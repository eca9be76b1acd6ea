// The checker's rules for one line, as the viewer applies them.
#include "viewer/line_rules.h"

#include "common/block_line.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(LineRules, ExaminedLinesFollowTheCheckerWithNegativeRowsAsData) {
    struct Case {
        const char* line;
        bool examined;
        bool number;
    };
    // A minus sign counts only with a digit right after it, so "-.5" is refused; a line of words
    // is examined though it begins with no number.
    const Case cases[] = {
        {"512\t-3\t", true, true}, {"-3\t512\t", true, true}, // a row whose first sample is negative is data
        {"-\t3", false, false},    {"-.5\t", false, false},   {"+5\t", false, false},       {" 5\t", false, false},
        {"\t5\t", false, false},   {"", false, false},        {"time\tvalue", true, false}, {"\xe4\t1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_examined_line(c.line), c.examined) << c.line;
        EXPECT_EQ(begins_with_number(c.line), c.number) << c.line;
    }
}

TEST(LineRules, ColumnsAreNonEmptyFieldsReadLeniently) {
    // Left uninitialized: the zeros expected below must come from read_columns itself, for text
    // and for missing columns alike.
    double v[4];
    read_columns("a\t\tb", 2, v); // two tabs in a row make no empty column
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    read_columns("7\t\t-8.5x\t32767", 4, v);
    EXPECT_EQ(v[0], 7.0);
    EXPECT_EQ(v[1], -8.5);
    EXPECT_EQ(v[2], 32767.0);
    EXPECT_EQ(v[3], 0.0); // missing
    // The fraction is cut, not rounded (100, not 101), and a value too large for an int stops at
    // its maximum.
    EXPECT_EQ(truncated_magnitude(-100.9), 100);
    EXPECT_EQ(truncated_magnitude(1e300), 2147483647);
}

TEST(LineRules, BlockLineAfterTheLastRow) {
    BlockLine block;
    // The samples 511 and 0 share the line with the block's fields, so the sample count must stop
    // at 2.
    const std::string line = "511\t0\t0.000000 \t0.100213 \t1 \t1 \t3 \t last line of block";
    ASSERT_TRUE(parse_block_line(line, block));
    EXPECT_EQ(block.start_time, 0.0);
    EXPECT_DOUBLE_EQ(block.end_time, 0.100213);
    EXPECT_EQ(block.running_index, 1);
    EXPECT_EQ(block.count, 3);
    EXPECT_EQ(count_sample_fields(line), 2);
    EXPECT_EQ(count_sample_fields("1\t2\t3\t"), 3);
    EXPECT_FALSE(parse_block_line("511\t0\t", block));
    EXPECT_FALSE(parse_block_line("last line of block", block));
}

// What measure writes after a block's last row, the viewer reads back.
TEST(LineRules, BlockLinesReadBackAsWritten) {
    char text[160];
    const int length = format_block_line(text, sizeof text, 12.5, 12.6, 126, 7, 100000);
    // A negative or tiny length would wrap in the cast or in the size() - 2 below, so the test
    // stops here.
    ASSERT_GT(length, 2);
    const std::string written(text, static_cast<std::size_t>(length));
    EXPECT_EQ(written, "12.500000 \t12.600000 \t126 \t7 \t100000 \t last line of block\r\n");
    BlockLine block;
    // The CR LF is cut off first, and the sample -3 in front must not be taken for the start time.
    ASSERT_TRUE(parse_block_line("-3\t" + written.substr(0, written.size() - 2), block));
    // Exact comparison works because six decimals hold 12.5 and 12.6 in full.
    EXPECT_EQ(block.start_time, 12.5);
    EXPECT_EQ(block.end_time, 12.6);
    EXPECT_EQ(block.running_index, 126);
    EXPECT_EQ(block.serial, 7);
    EXPECT_EQ(block.count, 100000);
}

} // namespace
} // namespace viewer
