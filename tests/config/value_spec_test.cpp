// The ValueSpec notation and the lenient number readers under it.

#include "common/lenient_text.h"
#include "common/text_utils.h"
#include "measure/config/configuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Case texts in test names: printable bytes only, cut short.
std::string shown(const std::string& text) {
    std::string out(1, '\'');
    // Bytes above 0x7e become '?' whether char is signed or not: a negative value fails the first
    // comparison and a large one the second. The 401-digit cases are cut to 24 characters.
    for (std::size_t i = 0; i < text.size() && i < 24; ++i)
        out.push_back(text[i] >= 0x20 && text[i] < 0x7f ? text[i] : '?');
    if (text.size() > 24) out.append("...");
    out.push_back('\'');
    return out;
}

// Test names by the case's index: "case7".
struct NumberedCase {
    // A template, because the two suites below pass different parameter types. The index is the
    // position in the list, so inserting a case renames those after it.
    template <typename Info>
    std::string operator()(const Info& test_case) const {
        std::string name("case");
        name.append(std::to_string(test_case.index));
        return name;
    }
};

struct SpecCase {
    std::string text;
    ValueSpec before; // the ValueSpec the text is parsed into
    int vt_type;
    float number;
    float second;
};
void PrintTo(const SpecCase& c, std::ostream* os) {
    *os << shown(c.text);
}

class ValueSpecParsing : public ::testing::TestWithParam<SpecCase> {};

TEST_P(ValueSpecParsing, GivesKindNumberAndDecimals) {
    // Parsing works on a copy with known contents, because some texts leave the second value
    // untouched and only a value other than 0 can show that.
    ValueSpec spec = GetParam().before;
    parse_value_spec(GetParam().text, spec);
    EXPECT_EQ(spec.vt_type, GetParam().vt_type) << GetParam().text;
    EXPECT_FLOAT_EQ(spec.number, GetParam().number) << GetParam().text;
    EXPECT_FLOAT_EQ(spec.second, GetParam().second) << GetParam().text;
}

const ValueSpec fresh{};
const ValueSpec with_two_decimals{9.0f, 2.0f, vt_frequency};

// A channel item without ':' sets the second value to -6 even if one was there: "ma2" turns 2 into
// -6. A plain "7" keeps the 2. A ':' with nothing after it counts as 0, as in "ma-1e2:", and a
// second ':' ends the reading, so "1:2:3" gives 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueSpecParsing,
    ::testing::Values(
        SpecCase{"av3:2", fresh, vt_actual_value, 3.0f, 2.0f}, SpecCase{"  AV12", fresh, vt_actual_value, 12.0f, -6.0f},
        SpecCase{"ma2", with_two_decimals, vt_moving_average, 2.0f, -6.0f},
        SpecCase{"Fr1:0", fresh, vt_frequency, 1.0f, 0.0f}, SpecCase{"2.5:3", fresh, vt_plain_number, 2.5f, 3.0f},
        SpecCase{"7", with_two_decimals, vt_plain_number, 7.0f, 2.0f},  // keeps its decimals
        SpecCase{":3", with_two_decimals, vt_plain_number, 0.0f, 2.0f}, // a ':' at the start is no separator
        SpecCase{"1:2:3", fresh, vt_plain_number, 1.0f, 2.0f},
        SpecCase{"xav1", fresh, vt_plain_number, 0.0f, 0.0f}, // prefixes count only at the start
        SpecCase{"a", fresh, vt_plain_number, 0.0f, 0.0f}, SpecCase{"", with_two_decimals, vt_plain_number, 0.0f, 2.0f},
        SpecCase{"av", fresh, vt_actual_value, 0.0f, -6.0f},
        SpecCase{"ma-1e2:", fresh, vt_moving_average, -100.0f, 0.0f},
        SpecCase{"1e60", fresh, vt_plain_number, std::numeric_limits<float>::infinity(), 0.0f}),
    NumberedCase());

struct NumberCase {
    std::string text;
    double number;
    int integer;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << shown(c.text);
}

class LenientNumbers : public ::testing::TestWithParam<NumberCase> {};

// Both readers get the same text but stop at different places. The integer reader knows no decimal
// point or exponent, so "1e3" is 1000 for one and 1 for the other.
TEST_P(LenientNumbers, TakeTheLongestNumericPrefix) {
    EXPECT_EQ(read_leading_number(GetParam().text), GetParam().number) << GetParam().text;
    EXPECT_EQ(read_leading_integer(GetParam().text), GetParam().integer) << GetParam().text;
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int int_max = std::numeric_limits<int>::max();
constexpr int int_min = std::numeric_limits<int>::min();

// A sign must touch its digits, so "- 1" is 0, and an exponent without digits is ignored, so "1e+"
// is 1. Words like "inf" and the hexadecimal form are not understood; "0x10" stops after the 0.
// Out of range, the double goes to infinity or 0 and the int to its nearest limit. "1e-400"
// therefore gives 0.0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientNumbers,
    ::testing::Values(
        NumberCase{"", 0.0, 0}, NumberCase{"abc", 0.0, 0}, NumberCase{" \t\v42xyz", 42.0, 42},
        NumberCase{"+3.75", 3.75, 3}, NumberCase{"-0.5", -0.5, 0}, NumberCase{".5", 0.5, 0}, NumberCase{"-", 0.0, 0},
        NumberCase{"- 1", 0.0, 0}, NumberCase{"1e3", 1000.0, 1}, NumberCase{"1e", 1.0, 1}, NumberCase{"2E-2x", 0.02, 2},
        NumberCase{"1e+", 1.0, 1}, NumberCase{"inf", 0.0, 0}, NumberCase{"0x10", 0.0, 0}, NumberCase{"1,5", 1.0, 1},
        NumberCase{"2147483647", 2147483647.0, int_max}, NumberCase{"-2147483648", -2147483648.0, int_min},
        NumberCase{"99999999999999999999", 1e20, int_max}, NumberCase{"-99999999999999999999", -1e20, int_min},
        NumberCase{"1e400", inf, 1}, NumberCase{"-1e400", -inf, -1}, NumberCase{"1e-400", 0.0, 1},
        NumberCase{std::string("0.").append(400, '0').append("1"), 0.0, 0},
        NumberCase{std::string("1").append(400, '0'), inf, int_max}, NumberCase{"\xb2\xb3", 0.0, 0}),
    NumberedCase());

TEST(ConfigFloat, NarrowsWithoutOverflow) {
    // Converting a double outside the float range with a plain cast is undefined in C++, so the
    // limits have to be handled before the conversion.
    EXPECT_EQ(to_float_saturated(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_float_saturated(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_float_saturated(2.5), 2.5f);
    // NaN compares unequal even to itself, so it needs isnan in place of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(to_float_saturated(std::nan(""))));
}

} // namespace

namespace {

// The loader splits lists in one pass; it must agree with count_fields and
// get_field, which define what a field is.
TEST(SplitFields, AgreesWithTheFieldUtilities) {
    // The texts cover no field at all, separators only, and empty fields at the start, in the
    // middle and at the end. No counts are written down, since the two utilities supply the
    // expected result.
    for (const std::string text : {"", ";", ";;;", "x", "x;y;z", ";a;;b;", "c:\\;;100", "a;;", " ; "}) {
        const auto fields = split_fields(text, ';');
        // Equal counts are required first, so that each index below is valid for get_field too.
        ASSERT_EQ(static_cast<int>(fields.size()), count_fields(text, ';')) << text;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i], get_field(text, ';', static_cast<int>(i))) << text;
        }
    }
}

} // namespace
