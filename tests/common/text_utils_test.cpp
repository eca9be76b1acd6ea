/*
 * Checks field splitting, searching, file extensions, number formatting and printf-style text
 * building, mostly with tables of inputs and expected results. The table loops put the row's input
 * into a SCOPED_TRACE, so a failure tells which row it came from. Number formatting gets the
 * closest look: exact texts, the switch to "%g" for large values, agreement with printf, cutting
 * in short buffers and the buffer size to reserve. The tests share no state and can run in any
 * order.
 */
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// count depends only on text and separator, so rows with the same text repeat it. index counts
// from 0 over the non-empty pieces, and field is "" when index is negative or not below count.
struct FieldCase {
    std::string text;
    char separator;
    int count;
    int index;
    std::string field;
};

TEST(TextUtilsTest, FieldsSkipEmptyPieces) {
    // In ";a;;b;" the empty pieces at both ends and in the middle do not count: 2 fields remain,
    // and index 1 is "b", not an empty piece.
    const std::vector<FieldCase> cases = {
        {"x;y;z", ';', 3, 0, "x"},       {"x;y;z", ';', 3, 2, "z"},
        {"x;y;z", ';', 3, 3, ""},        {";a;;b;", ';', 2, 0, "a"},
        {";a;;b;", ';', 2, 1, "b"},      {"", ';', 0, 0, ""},
        {";;;", ';', 0, 0, ""},          {"abc", ';', 1, 0, "abc"},
        {"a b", ' ', 2, 2, ""},          {"a b", ' ', 2, -1, ""},
        {"  x.cfg", ' ', 1, 0, "x.cfg"}, {"measure  conf.txt extra", ' ', 3, 1, "conf.txt"},
        {"1\t\t-2\t", '\t', 2, 1, "-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' index " + std::to_string(c.index));
        EXPECT_EQ(count_fields(c.text, c.separator), c.count);
        EXPECT_EQ(get_field(c.text, c.separator, c.index), c.field);
    }
}

// kind selects the search function. expected is an index into the whole haystack, not relative to
// start, and -1 means not found.
struct SearchCase {
    enum Kind { character, text, no_case } kind;
    std::string haystack;
    std::string needle;
    int start;
    int expected;
};

TEST(TextUtilsTest, SearchFromStartIndex) {
    // start is the first index at which a match may begin: "bc" in "abcabc" from 2 skips the match
    // at 1 and gives 4. A start at or behind the end gives -1 rather than an error.
    const std::vector<SearchCase> cases = {
        {SearchCase::character, "abcabc", "c", 0, 2},
        {SearchCase::character, "abcabc", "c", 3, 5},
        {SearchCase::character, "abc", "c", 3, -1},
        {SearchCase::character, "abc", "c", 10, -1},
        {SearchCase::character, "", "a", 0, -1},
        {SearchCase::character, "abc", "x", 0, -1},
        {SearchCase::text, "abcabc", "bc", 0, 1},
        {SearchCase::text, "abcabc", "bc", 2, 4},
        {SearchCase::text, "abc", "abc", 0, 0},
        {SearchCase::text, "abc", "abcd", 0, -1},
        {SearchCase::text, "abc", "c", 4, -1},
        {SearchCase::no_case, "AV12", "av", 0, 0},
        {SearchCase::no_case, "xav", "AV", 0, 1},
        {SearchCase::no_case, "xAv", "aV", 2, -1},
        {SearchCase::no_case, "MAV_SIZE", "mav_", 0, 0},
        {SearchCase::no_case, "ab", "abc", 0, -1},
        {SearchCase::no_case, "ab", "b", 5, -1},
        // Only A..Z are lowered: '[' is not '{' and bytes above 127 stay.
        {SearchCase::no_case, "[", "{", 0, -1},
        {SearchCase::no_case, "\xC4", "\xE4", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.needle + "' in '" + c.haystack + "' from " + std::to_string(c.start));
        switch (c.kind) {
        case SearchCase::character:
            // Only the first character of needle is used here, so a character row needs a needle
            // that is not empty.
            EXPECT_EQ(find_char(c.haystack, c.needle[0], c.start), c.expected);
            break;
        case SearchCase::text:
            EXPECT_EQ(find_text(c.haystack, c.needle, c.start), c.expected);
            break;
        case SearchCase::no_case:
            EXPECT_EQ(find_no_case(c.haystack, c.needle, c.start), c.expected);
            break;
        }
    }
}

TEST(TextUtilsTest, RightFrom) {
    EXPECT_EQ(right_from("abc", 1), "bc");
    EXPECT_EQ(right_from("abc", 0), "abc");
    // A start equal to the length or beyond it gives an empty string; neither one throws.
    EXPECT_EQ(right_from("abc", 3), "");
    EXPECT_EQ(right_from("abc", 7), "");
}

// The extension includes its dot, so without + extension gives name again in each row. "name." has
// the extension ".", while "data" has none.
struct ExtensionCase {
    std::string name;
    std::string extension; // get_extension
    std::string without;   // without_extension
    std::string with_txt;  // replace_extension with ".txt"
};

TEST(TextUtilsTest, ExtensionsLookOnlyAtTheLastPathComponent) {
    const std::vector<ExtensionCase> cases = {
        {"d:\\a\\b.txt", ".txt", "d:\\a\\b", "d:\\a\\b.txt"},
        {"data", "", "data", "data.txt"},
        {"a.b.d", ".d", "a.b", "a.b.txt"},
        {"run.raw", ".raw", "run", "run.txt"},
        {"name.", ".", "name", "name.txt"},
        // A '.' in a directory name is no extension, with either separator.
        {"d:\\dir.x\\file", "", "d:\\dir.x\\file", "d:\\dir.x\\file.txt"},
        {"dir.x/file", "", "dir.x/file", "dir.x/file.txt"},
        {"/home/u/m.d/raw.dat", ".dat", "/home/u/m.d/raw", "/home/u/m.d/raw.txt"},
        {"out.d\\x.y/z", "", "out.d\\x.y/z", "out.d\\x.y/z.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_extension(c.name), c.extension);
        EXPECT_EQ(without_extension(c.name), c.without);
        // replace_extension changes its argument in place, so it works on a copy and the const row
        // stays as it is.
        std::string changed = c.name;
        std::string& result = replace_extension(changed, ".txt");
        // Compares addresses: the returned reference has to be the argument itself, not another
        // string with equal text.
        EXPECT_EQ(&result, &changed);
        EXPECT_EQ(changed, c.with_txt);
    }
    std::string cut = "a.b.d";
    // An empty replacement removes just the last extension and leaves no dot behind.
    EXPECT_EQ(replace_extension(cut, ""), "a.b");
}

// Zero or positive decimals ask for exactly that many digits, padded with zeros: 1.5 with 3 is
// "1.500". Negative decimals set an upper limit and drop trailing zeros: 1.5 with -6 is "1.5", and
// 0.125 with -2 is "0.12".
struct NumberCase {
    double value;
    int decimals;
    std::string text;
};

TEST(TextUtilsTest, FormatNumberTruncatesAndSignsAsDocumented) {
    // Digits are cut off, not rounded: 2.999 with 2 decimals gives "2.99". The sign comes from the
    // value, not from the digits shown, so -0.5 with 0 decimals is "-0", whereas -0.0 counts as
    // zero and gives "0".
    const std::vector<NumberCase> cases = {
        {2147483647.0, 0, "2147483647"},
        {-2147483647.0, 0, "-2147483647"},
        {2147483646.5, 2, "2147483646.50"},
        {-7.0, -6, "-7"},
        {1.25, 1, "1.2"},
        {-0.5, 0, "-0"},
        {-0.25, 2, "-0.25"},
        {2.999, 2, "2.99"},
        {1.5, 3, "1.500"},
        {0.0, 2, "0.00"},
        {0.0, 0, "0"},
        {0.0, -6, "0"},
        {-0.0, 0, "0"},
        {1.5, -6, "1.5"},
        {2.0, -6, "2"},
        {0.125, -6, "0.125"},
        {0.125, -2, "0.12"},
        {123.456, 0, "123"},
        {-123.75, -6, "-123.75"},
        {0.999999999, 3, "0.999"},
        // A fraction below the last digit leaves no trailing zeros.
        {12.0000001, -6, "12"},
        {-0.0000001, -6, "-0"},
        {3.0000005, -6, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " decimals " + std::to_string(c.decimals));
        char buffer[64];
        int length = format_number(buffer, sizeof buffer, c.value, c.decimals);
        EXPECT_EQ(std::string(buffer), c.text);
        // The returned length leaves out the terminating zero byte.
        EXPECT_EQ(length, static_cast<int>(c.text.size()));
    }
}

TEST(TextUtilsTest, FormatNumberUsesPercentGBeyondTheIntegerRange) {
    // All of these lie outside -2147483647 to 2147483647 or, like NaN, compare with nothing.
    // 2147483648.5 is just past the upper end.
    for (double value : {3000000000.0, -3000000000.0, 2147483648.5, 1e300, -HUGE_VAL, std::nan("")}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", value);
        // One expected text serves all three settings, because decimals has no influence once "%g"
        // is used.
        for (int decimals : {0, 3, -6}) {
            char buffer[64];
            int length = format_number(buffer, sizeof buffer, value, decimals);
            EXPECT_STREQ(buffer, expected) << value << " " << decimals;
            EXPECT_EQ(length, static_cast<int>(std::strlen(expected)));
        }
    }
    char buffer[64];
    format_number(buffer, sizeof buffer, 3000000000.0, 2);
    EXPECT_STREQ(buffer, "3e+09");
}

// Binary fractions have an exact decimal expansion, so truncation and
// printf's rounding must agree digit for digit.
TEST(TextUtilsTest, FormatNumberAgreesWithPrintfOnExactFractions) {
    // The largest whole part is 2147483646, so that adding a fraction below 1 still stays under
    // the limit where "%g" takes over.
    for (int whole : {0, 1, 9, 10, 4711, 2147483646}) {
        // k / 1024 needs at most 10 decimals, the number requested below: 37 / 1024 is exactly
        // 0.0361328125. With fewer decimals printf could round where format_number cuts.
        for (int k = 0; k < 1024; k += 37) {
            for (int sign : {1, -1}) {
                if (whole == 0 && k == 0) continue; // -0.0 counts as zero here, not in printf
                double value = sign * (whole + k / 1024.0);
                char expected[64];
                std::snprintf(expected, sizeof expected, "%.10f", value);
                char buffer[64];
                format_number(buffer, sizeof buffer, value, 10);
                ASSERT_STREQ(buffer, expected);
            }
        }
    }
}

// size is the buffer size passed to format_number, terminator included, so text has at most size -
// 1 characters: 12345 in 4 bytes leaves "123". The cut can fall right behind the point, as in
// "-1.", or inside an exponent, as in "3e+0".
struct CutCase {
    std::size_t size;
    double value;
    int decimals;
    std::string text;
};

TEST(TextUtilsTest, FormatNumberNeverWritesPastTheBuffer) {
    const std::vector<CutCase> cases = {
        {1, 12345.0, 0, ""},          {4, 12345.0, 0, "123"},  {6, 12345.0, 0, "12345"},
        {4, -1.5, 3, "-1."},          {8, 1.5, 10, "1.50000"}, {6, 3000000000.0, 0, "3e+09"},
        {5, 3000000000.0, 0, "3e+0"}, {4, 0.125, -6, "0.1"},   {2, 0.5, -6, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.size) + " bytes");
        char buffer[64];
        // The real buffer is larger than c.size and filled with a marker, so a byte written too
        // far shows up in the loop at the end.
        std::memset(buffer, '#', sizeof buffer);
        int length = format_number(buffer, c.size, c.value, c.decimals);
        EXPECT_EQ(std::string(buffer), c.text);
        // For a cut number the result is the length actually stored, unlike snprintf, which
        // returns the length the full text would have had.
        EXPECT_EQ(length, static_cast<int>(c.text.size()));
        for (std::size_t i = c.size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << "byte " << i;
    }
    // With size 0 there is no room even for the terminator: nothing is written and the length is
    // 0.
    char untouched = '#';
    EXPECT_EQ(format_number(&untouched, 0, 1.0, 2), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(TextUtilsTest, FormatNumberRoomFitsTheLongestResult) {
    for (int decimals : {0, 6, -6, 20, 200, -200}) {
        // The 8 extra bytes make buffer[room] a valid element, which the last check reads to see
        // that nothing was written behind the room.
        std::vector<char> buffer(format_number_room(decimals) + 8, '#');
        const std::size_t room = format_number_room(decimals);
        int length = format_number(buffer.data(), room, -2147483647.0, decimals);
        std::size_t digits = static_cast<std::size_t>(decimals > 0 ? decimals : 0);
        // "-2147483647" has 11 characters. Positive decimals add the point and the digits, so 6
        // gives 11 + 7 = 18; with -6 the zeros are dropped and it stays at 11.
        EXPECT_EQ(static_cast<std::size_t>(length), 11 + (digits ? digits + 1 : 0));
        // The "%g" form can be the longer one: this text has 13 characters against 11 for the
        // integer, so the room must cover it even with 0 decimals.
        length = format_number(buffer.data(), room, -1.7976931348623157e308, decimals);
        EXPECT_STREQ(buffer.data(), "-1.79769e+308");
        EXPECT_EQ(buffer[room], '#');
    }
}

// printf into a string: short and long texts whole, "%" kept as the format says.
TEST(TextUtilsTest, FormatTextHasNoLengthLimit) {
    EXPECT_EQ(format_text("Error %i by %s", -3, "UsbDrDaqRun"), "Error -3 by UsbDrDaqRun");
    const std::string long_name(1000, 'x');
    const std::string text = format_text("[%s] %d%%", long_name.c_str(), 5);
    // The brackets, the space, "5" and "%" are the 5 characters besides the 1000 x's. Index 0 is
    // "[", so index 1000 is the last x, where the tail compared next begins.
    EXPECT_EQ(text.size(), 1000u + 5);
    EXPECT_EQ(text.substr(1000), "x] 5%");
}

} // namespace
