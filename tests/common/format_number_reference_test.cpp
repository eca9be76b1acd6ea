// format_number against the plain digit-by-digit implementation it replaced:
// byte for byte, with the same length, on edge cases and millions of random
// doubles of every magnitude, for decimals -8 to 8 and for cut buffers; and
// the inline writers of output lines (fixed_decimals.h) against it too.

#include "common/fixed_decimals.h"
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference: the earlier implementation, kept as it was.
class ReferenceWriter {
public:
    ReferenceWriter(char* buffer, std::size_t size) : out_(buffer), end_(buffer + size - 1) {}
    void put(char c) {
        if (out_ < end_) *out_++ = c;
    }
    void put(const char* bytes, std::size_t length) {
        std::size_t room = static_cast<std::size_t>(end_ - out_);
        if (length > room) length = room;
        std::memcpy(out_, bytes, length);
        out_ += length;
    }
    bool full() const { return out_ >= end_; }
    void trim_zeros_after(char* mark) {
        while (out_ > mark + 1 && out_[-1] == '0')
            --out_;
        if (out_ == mark + 1) out_ = mark;
    }
    char* here() const { return out_; }
    char* finish() {
        *out_ = '\0';
        return out_;
    }

private:
    char* out_;
    char* end_;
};

int reference_format_number(char* buffer, std::size_t size, double value, int decimals) {
    if (buffer == nullptr || size == 0) return 0;
    if (!(std::fabs(value) <= 2147483647.0)) {
        int length = std::snprintf(buffer, size, "%g", value);
        if (length < 0) {
            buffer[0] = '\0';
            return 0;
        }
        return static_cast<std::size_t>(length) < size ? length : static_cast<int>(size - 1);
    }
    ReferenceWriter out(buffer, size);
    const bool negative = value < 0.0;
    double magnitude = negative ? -value : value;
    if (negative) out.put('-');
    const auto whole = static_cast<uint32_t>(magnitude);
    char digits[10];
    int n = 0;
    uint32_t rest = whole;
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    char ordered[10];
    for (int i = 0; i < n; ++i)
        ordered[i] = digits[n - 1 - i];
    out.put(ordered, static_cast<std::size_t>(n));
    double fraction = magnitude - static_cast<double>(whole);
    if (decimals > 0) {
        out.put('.');
        for (int left = decimals; left > 0 && !out.full(); --left) {
            fraction *= 10.0;
            int digit = static_cast<int>(fraction);
            if (digit > 9) digit = 9;
            fraction -= digit;
            out.put(static_cast<char>('0' + digit));
        }
    } else if (decimals < 0 && fraction != 0.0 && !out.full()) {
        char* point = out.here();
        out.put('.');
        for (int left = decimals; left < 0 && fraction != 0.0 && !out.full(); ++left) {
            fraction *= 10.0;
            int digit = static_cast<int>(fraction);
            if (digit > 9) digit = 9;
            fraction -= digit;
            out.put(static_cast<char>('0' + digit));
        }
        out.trim_zeros_after(point);
    }
    return static_cast<int>(out.finish() - buffer);
}

constexpr int fewest_decimals = -8;
constexpr int most_decimals = 8;
constexpr std::size_t buffer_size = 64;

// Compares both implementations on one value in a buffer of `size` bytes:
// the same text up to its zero byte, the same length, and nothing written
// behind the buffer. (Bytes after the zero byte are scratch for both.)
::testing::AssertionResult same_text(double value, int decimals, std::size_t size) {
    char expected[buffer_size + 8];
    char actual[buffer_size + 8];
    std::memset(expected, '#', sizeof expected);
    std::memset(actual, '#', sizeof actual);
    const int expected_length = reference_format_number(expected, size, value, decimals);
    const int actual_length = format_number(actual, size, value, decimals);
    bool untouched_behind = true;
    for (std::size_t i = size; i < sizeof actual; ++i)
        untouched_behind = untouched_behind && actual[i] == '#';
    if (expected_length == actual_length && untouched_behind &&
        std::memcmp(expected, actual, static_cast<std::size_t>(expected_length) + 1) == 0) {
        return ::testing::AssertionSuccess();
    }
    char shown[40];
    std::snprintf(shown, sizeof shown, "%a", value);
    return ::testing::AssertionFailure() << "value " << shown << " (" << value << "), decimals " << decimals
                                         << ", size " << size << ": expected '"
                                         << std::string(expected, std::strlen(expected)) << "' (" << expected_length
                                         << "), got '" << std::string(actual, ::strnlen(actual, sizeof actual)) << "' ("
                                         << actual_length << ")";
}

// All decimals from -8 to 8 in a buffer with room to spare; stops at the first difference.
::testing::AssertionResult same_text_all_decimals(double value) {
    for (int decimals = fewest_decimals; decimals <= most_decimals; ++decimals) {
        auto result = same_text(value, decimals, buffer_size);
        if (!result) return result;
    }
    return ::testing::AssertionSuccess();
}

std::vector<double> edge_values() {
    std::vector<double> values = {
        0.0,
        -0.0,
        0.5,
        0.1,
        0.2,
        0.3,
        0.7,
        0.9,
        1.0,
        1.25,
        1.5,
        2.999,
        3.0000005,
        9.9999999,
        12.0000001,
        1e-7,
        1e-9,
        0.000305,
        1234.56789,
        2147483647.0,
        2147483646.5,
        2147483647.5,
        2147483648.0,
        3000000000.0,
        1e300,
        DBL_MAX,
        DBL_MIN,
        DBL_TRUE_MIN,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        0x1p-49,
        0x1p-50,
        0x1p-53,
        1.0 - 0x1p-53,
        8.0 - 0x1p-50,
        4.0 - 0x1p-51,
        8.0,
        7.0,
        32767.0,
        -32767.0,
        -32768.0,
    };
    // Around every power of two and of ten within range, and the integers
    // below them (fractions just below 1).
    for (int e = -60; e <= 31; ++e) {
        const double p = std::ldexp(1.0, e);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300)});
    }
    for (double p = 1e-10; p < 3e9; p *= 10.0) {
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p - 0.5, p + 0.25});
    }
    std::vector<double> with_signs;
    for (double v : values) {
        with_signs.push_back(v);
        with_signs.push_back(-v);
    }
    return with_signs;
}

TEST(FormatNumberReferenceTest, EdgeCasesMatchTheDigitLoop) {
    for (double value : edge_values())
        ASSERT_TRUE(same_text_all_decimals(value));
}

// Random values of every kind that reaches the output lines: arbitrary
// doubles over all exponents that matter, floats (the channel values),
// decimal numbers such as configured constants, sums of 100 samples divided
// by 100 (moving averages) and samples times a factor (computed channels).
TEST(FormatNumberReferenceTest, RandomDoublesMatchTheDigitLoop) {
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int> exponent(-70, 33);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> decimal_places(0, 9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr int rounds = 80000; // five values each, 17 decimals: 6.8 million comparisons
    for (int i = 0; i < rounds; ++i) {
        const double sign = (random() & 1) ? -1.0 : 1.0;
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        const double arbitrary = sign * std::ldexp(mantissa, exponent(random));
        const double as_float = static_cast<float>(sign * std::ldexp(mantissa, exponent(random) / 2));
        const double decimal =
            sign * static_cast<double>(random() % 10000000000ull) / std::pow(10.0, decimal_places(random));
        double sum = 0.0;
        for (int k = 0; k < 100; ++k)
            sum += sample(random);
        const double average = sum / 100.0;
        const double scaled = static_cast<float>(sample(random) * 0.000305 + unit(random));
        for (double value : {arbitrary, as_float, decimal, average, scaled}) {
            ASSERT_TRUE(same_text_all_decimals(value));
        }
    }
}

// Decimals 0 to 4 have formatters of their own that skip the exactness test
// from 4 on: decimal numbers up to 8 (3.56 has a fraction bit below 2^-50),
// and random mantissas on both sides of 4 and of every power of two down to
// 2^-30, where the fraction bits reach below 2^-50 or not.
TEST(FormatNumberReferenceTest, TableDecimalsMatchTheDigitLoopAroundTheirThreshold) {
    for (int thousandths = 0; thousandths <= 8000; ++thousandths) {
        const double value = thousandths / 1000.0;
        for (int decimals = 0; decimals <= 4; ++decimals) {
            ASSERT_TRUE(same_text(value, decimals, buffer_size));
            ASSERT_TRUE(same_text(-value, decimals, buffer_size));
        }
    }
    std::mt19937_64 random(4);
    for (int e = -30; e <= 31; ++e) {
        for (int i = 0; i < 3000; ++i) {
            const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
            const double value = std::ldexp(mantissa, e);
            for (double v : {value, -value, std::nextafter(4.0, 0.0) - static_cast<double>(i) * 0x1p-51,
                             4.0 + static_cast<double>(i) * 0x1p-50}) {
                for (int decimals = 0; decimals <= 4; ++decimals)
                    ASSERT_TRUE(same_text(v, decimals, buffer_size));
            }
        }
    }
}

// Tiny values down to the subnormals keep their fraction bits below 2^-49.
TEST(FormatNumberReferenceTest, TinyFractionsMatchTheDigitLoop) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> exponent(-1074, -40);
    for (int i = 0; i < 20000; ++i) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        const double value = std::ldexp(mantissa, exponent(random)) + static_cast<double>(random() % 10);
        ASSERT_TRUE(same_text_all_decimals(value));
        ASSERT_TRUE(same_text_all_decimals(-value));
    }
}

// Every buffer size from 1 byte to beyond the room: the cut texts agree too.
TEST(FormatNumberReferenceTest, CutBuffersMatchTheDigitLoop) {
    std::mt19937_64 random(99);
    std::vector<double> values = edge_values();
    for (int i = 0; i < 2000; ++i) {
        values.push_back(static_cast<double>(static_cast<int64_t>(random() % 4000000000ull) - 2000000000) /
                         static_cast<double>(1 + random() % 100000));
    }
    for (double value : values) {
        for (int decimals = fewest_decimals; decimals <= most_decimals; ++decimals) {
            const std::size_t room = format_number_room(decimals);
            for (std::size_t size = 1; size <= room + 2 && size <= buffer_size; ++size) {
                ASSERT_TRUE(same_text(value, decimals, size));
            }
        }
    }
}

// Many decimals: the digit loop runs far beyond where a double has digits.
TEST(FormatNumberReferenceTest, LongFractionsMatchTheDigitLoop) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 2000; ++i) {
        const double value = static_cast<double>(random() % 100000000) / static_cast<double>(1 + random() % 1000);
        for (int decimals : {-40, -17, 17, 40}) {
            std::vector<char> expected(format_number_room(decimals), '#');
            std::vector<char> actual(format_number_room(decimals), '#');
            const int expected_length = reference_format_number(expected.data(), expected.size(), value, decimals);
            const int actual_length = format_number(actual.data(), actual.size(), value, decimals);
            ASSERT_EQ(actual_length, expected_length) << value << " " << decimals;
            ASSERT_STREQ(actual.data(), expected.data()) << value << " " << decimals;
        }
    }
}

// The inline writer of `Decimals` against the reference: the same text, then
// its closing byte, nothing written beyond its 32 bytes; and the line
// writer's number with its tab, which also takes the values the inline
// writer may not (beyond +-2147483647, NaN).
template <int Decimals>
::testing::AssertionResult same_inline_text(double value) {
    char expected[buffer_size];
    const int expected_length = reference_format_number(expected, sizeof expected, value, Decimals);
    char actual[buffer_size + 8];
    std::memset(actual, '#', sizeof actual);
    const char* end = std::fabs(value) <= 2147483647.0 ? put_fixed_decimals<Decimals>(actual, value, '|') : nullptr;
    const bool inline_ok =
        end == nullptr || (end - actual == expected_length && *end == '|' &&
                           std::memcmp(actual, expected, static_cast<std::size_t>(expected_length)) == 0);
    bool untouched_behind = true;
    for (std::size_t i = format_number_room(Decimals); i < sizeof actual; ++i)
        untouched_behind = untouched_behind && actual[i] == '#';

    char line[buffer_size + 8];
    std::memset(line, '#', sizeof line);
    const char* line_end = put_number_and_tab(line, value, Decimals);
    const bool line_ok = line_end - line == expected_length + 1 && line[expected_length] == '\t' &&
                         std::memcmp(line, expected, static_cast<std::size_t>(expected_length)) == 0 &&
                         line[format_number_room(Decimals) + 1] == '#';
    if (inline_ok && untouched_behind && line_ok) return ::testing::AssertionSuccess();
    char shown[40];
    std::snprintf(shown, sizeof shown, "%a", value);
    return ::testing::AssertionFailure() << "value " << shown << " (" << value << "), decimals " << Decimals
                                         << ": expected '" << expected << "', inline '"
                                         << std::string(actual,
                                                        end != nullptr ? static_cast<std::size_t>(end - actual) : 0)
                                         << "' (" << (untouched_behind ? "" : "wrote beyond its room; ") << "closing '"
                                         << (end != nullptr ? *end : ' ') << "'), line '"
                                         << std::string(line, static_cast<std::size_t>(line_end - line)) << "'";
}

::testing::AssertionResult same_inline_text_all_decimals(double value) {
    for (const auto& result : {same_inline_text<0>(value), same_inline_text<1>(value), same_inline_text<2>(value),
                               same_inline_text<3>(value), same_inline_text<4>(value)}) {
        if (!result) return result;
    }
    return ::testing::AssertionSuccess();
}

// Where the inline writers decide something: every digit count of the whole
// part up to its limit of 10^9 and beyond (to the rare path), the edges of
// each count, magnitudes around 4 (below it the fraction may need the digit
// loop), decimal fractions and halves of the last digit (x.xxx5) with the
// doubles next to them, and the edge cases of all writers.
TEST(FormatNumberReferenceTest, InlineWritersMatchTheDigitLoopAtTheirEdges) {
    std::vector<double> wholes = {0, 1, 3, 4, 5, 7, 8, 9};
    for (double power = 10.0; power <= 1e9; power *= 10.0)
        wholes.insert(wholes.end(), {power - 1, power, power + 1});
    wholes.insert(wholes.end(), {2147483646.0, 2147483647.0});
    std::vector<double> values = edge_values();
    for (double whole : wholes) {
        for (int step = 0; step <= 20000; ++step) { // tenths of the fourth decimal
            const double value = whole + step / 20000.0;
            if (value > 2147483647.0) break;
            values.insert(values.end(), {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)});
        }
    }
    for (double value : {4.0, 0.0, 1e3, 1e6, 1e9}) {
        double below = value;
        double above = value;
        for (int i = 0; i < 64; ++i) {
            below = std::nextafter(below, -1.0);
            above = std::nextafter(above, 1e300);
            values.insert(values.end(), {below, above});
        }
    }
    for (double value : values) {
        ASSERT_TRUE(same_inline_text_all_decimals(value));
        ASSERT_TRUE(same_inline_text_all_decimals(-value));
    }
}

// Millions of values of the kinds output lines print: doubles and floats of
// every magnitude from 2^-30 to 2^31 with random mantissas, moving averages
// of samples and computed channels (samples times a factor plus an average).
TEST(FormatNumberReferenceTest, InlineWritersMatchTheDigitLoopOnRandomValues) {
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    constexpr int rounds = 250000; // four values, both signs, five decimals: 10 million comparisons
    for (int i = 0; i < rounds; ++i) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        const double arbitrary = std::ldexp(mantissa, exponent(random));
        const double as_float = static_cast<float>(std::ldexp(mantissa, exponent(random)));
        double sum = 0.0;
        for (int k = 0; k < 100; ++k)
            sum += static_cast<double>(sample(random) % 1000);
        const double average = sum / 100.0;
        const double computed = static_cast<float>(sample(random) * 0.000305 + average);
        for (double value : {arbitrary, as_float, average, computed}) {
            ASSERT_TRUE(same_inline_text_all_decimals(value));
            ASSERT_TRUE(same_inline_text_all_decimals(-value));
        }
    }
}

// The raw data rows' sample text: every 16-bit value, as format_number with 0 decimals.
TEST(FormatNumberReferenceTest, EverySampleMatchesTheDigitLoop) {
    for (int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const auto sample = static_cast<int16_t>(v);
        char expected[buffer_size];
        char actual[buffer_size];
        std::memset(actual, '#', sizeof actual);
        const int expected_length = reference_format_number(expected, sizeof expected, sample, 0);
        const int actual_length = format_sample(actual, sample);
        ASSERT_EQ(actual_length, expected_length) << v;
        ASSERT_STREQ(actual, expected) << v;
        ASSERT_EQ(actual[7], '#') << v;
    }
}

} // namespace
