// Lenient number reading: the field reader used on every column and the
// readers of the command line.

#include "kolvex/lenient_number.h"
#include "kolvex/column_reader.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>

namespace {

// One input for read_field_double, with the number it must yield and how far it must read.
struct FieldCase {
    std::string text;
    double value;
    std::size_t consumed; // bytes read up to where reading stopped
};

// Reading takes the longest valid number and ignores the rest: "1e+" gives 1 after one byte,
// because an exponent without digits is not part of it, and "1.2.3" gives 1.2 after three. Words
// such as inf and nan, and hexadecimal notation, are not recognised.
TEST(LenientNumber, FieldValues) {
    const FieldCase cases[] = {
        {"512", 512, 3},     {"-3", -3, 2},
        {"+7", 7, 2},        {"  12", 12, 4},
        {"\v\f\r5", 5, 4},   {"105.9", 105.9, 5},
        {"-0.25e2", -25, 7}, {"1e", 1, 1},
        {"1e+", 1, 1},       {"2.5E-1x", 0.25, 6},
        {".5", 0.5, 2},      {"5.", 5, 2},
        {"-.5", -0.5, 3},    {".", 0, 0},
        {"-", 0, 1},         {"+-5", 0, 1},
        {"abc", 0, 0},       {"inf", 0, 0},
        {"nan", 0, 0},       {"0x10", 0, 1},
        {"1.2.3", 1.2, 3},   {"123456789012345678", 123456789012345678.0, 18},
        {"32767", 32767, 5}, {"-32767", -32767, 6},
    };
    for (const FieldCase& c : cases) {
        auto [value, stop] = read_field_double(c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(value, c.value) << c.text;
        // The stopping place is compared only when a nonzero number was expected.
        if (c.value != 0) {
            EXPECT_EQ(static_cast<std::size_t>(stop - c.text.data()), c.consumed) << c.text;
        }
    }
}

// The end pointer limits the reading even when more digits follow in memory: with an end of 3,
// "123456" reads as 123. Blanks before a number are skipped, but a tab is not, since it separates
// columns.
TEST(LenientNumber, FieldReadingStopsAtTheEndAndAtTheTab) {
    std::string text = "123456";
    EXPECT_EQ(read_field_double(text.data(), text.data() + 3).value, 123);
    text = " \t5"; // the tab ends the field: nothing before it is a number
    EXPECT_EQ(read_field_double(text.data(), text.data() + text.size()).value, 0);
}

// A line as LineReader hands it out: a line feed and padding behind it.
struct PaddedLine {
    std::string bytes;
    // The 17 bytes are the line feed and 16 bytes of padding, so a reader may look that far past
    // end() and stay inside the string.
    explicit PaddedLine(const std::string& line) : bytes(line + std::string(17, '\n')) {}
    const char* begin() const { return bytes.data(); }
    // Points at the line feed; the 17 must match the number of bytes added in the constructor.
    const char* end() const { return bytes.data() + bytes.size() - 17; }
};

// A plain integer of up to seven digits is read together with its tab: "1234567" and a tab give 8,
// the start of the next column. With eight digits, a fraction, an exponent or a plus sign, the
// position stays on the tab, so "12345678" also gives 8.
TEST(ColumnReader, AgreesWithTheFieldReaderAndFindsTheNextColumn) {
    struct Case {
        std::string line;
        double value;
        std::size_t next; // offset of the position after the column
    };
    const Case cases[] = {
        {"0\t5", 0, 2},
        {"7\t", 7, 2},
        {"-7\t", -7, 3},
        {"1234567\t", 1234567, 8},
        {"-1234567\t", -1234567, 9},
        {"12345678\t", 12345678, 8},
        {"123456789012\t1", 123456789012, 12},
        {"12x\t3", 12, 3},
        {"12", 12, 2},
        {"-\t", 0, 1},
        {"1.5\t", 1.5, 3},
        {"1e3\t", 1000, 3},
        {"+4\t", 4, 2},
        {" 9\t", 9, 2},
        {"32767\t0.000000 \t", 32767, 6},
    };
    for (const Case& c : cases) {
        PaddedLine line(c.line);
        FieldNumber column = read_column(line.begin(), line.end());
        EXPECT_EQ(column.value, c.value) << c.line;
        EXPECT_EQ(static_cast<std::size_t>(column.stop - line.begin()), c.next) << c.line;
    }
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    PaddedLine minus_zero("-0\t");
    EXPECT_TRUE(std::signbit(read_column(minus_zero.begin(), minus_zero.end()).value));
}

TEST(ColumnReader, EveryShortInteger) {
    // The stride of 997 keeps the loop short for larger numbers while still varying their digits.
    for (int n = -1000000; n <= 1000000; n += (n > -1000 && n < 1000) ? 1 : 997) {
        PaddedLine line(std::to_string(n) + "\t");
        ASSERT_EQ(read_column(line.begin(), line.end()).value, n);
    }
}

// Too large a number becomes infinity with its sign, too small a one becomes 0. Unlike the field
// reader, this one skips a leading tab.
TEST(LenientNumber, OutOfRangeDoublesBehaveAsStrtod) {
    EXPECT_EQ(read_lenient_double("1e999"), HUGE_VAL);
    EXPECT_EQ(read_lenient_double("-1e999"), -HUGE_VAL);
    EXPECT_EQ(read_lenient_double("1e-999"), 0.0);
    EXPECT_EQ(read_lenient_double("\t 8"), 8.0);
}

// Integers stop at the first byte that is no digit, so "1e5" is 1 and "-12.7" is -12. Values
// beyond the type are held at its limits and do not wrap: 99999999999 fits in 64 bits and is kept,
// but the 32-bit reader returns 2147483647.
TEST(LenientNumber, Integers) {
    EXPECT_EQ(read_lenient_integer(" 42"), 42);
    EXPECT_EQ(read_lenient_integer("+42x"), 42);
    EXPECT_EQ(read_lenient_integer("-12.7"), -12);
    EXPECT_EQ(read_lenient_integer("1e5"), 1);
    EXPECT_EQ(read_lenient_integer(""), 0);
    EXPECT_EQ(read_lenient_integer("-"), 0);
    EXPECT_EQ(read_lenient_integer("x1"), 0);
    EXPECT_EQ(read_lenient_integer("99999999999"), 99999999999);
    EXPECT_EQ(read_lenient_integer("99999999999999999999"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(read_lenient_integer("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(read_lenient_integer("-99999999999999999999"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(read_lenient_int32("99999999999"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(read_lenient_int32("-99999999999"), std::numeric_limits<int32_t>::min());
}

} // namespace
