// The report texts built without printf must be byte for byte what printf
// gives: "%g" of every difference two samples can have and of the values
// around its limits, and "%lli" of any line number.

#include "kolvex/report_text.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// The return value of put_general marks where the text ends, so the buffer needs no terminating
// zero.
std::string general(double value) {
    char text[report_text::general_room];
    return std::string(text, report_text::put_general(text, value));
}

// The reference. "%g" gives at most six significant digits, so even "-1.79769e+308" with its 13
// characters leaves most of the 64 bytes unused.
std::string printf_general(double value) {
    char text[64];
    int length = std::snprintf(text, sizeof text, "%g", value);
    return std::string(text, static_cast<std::size_t>(length));
}

TEST(ReportText, GeneralOfEveryIntegerUpToAMillionIsPrintfs) {
    // Covers every int16 sample and every difference of two samples; the
    // first mismatch alone is reported.
    for (int i = -1000001; i <= 1000001; ++i) {
        double value = i;
        if (general(value) != printf_general(value)) {
            // FAIL returns from the test, which ends the loop; an EXPECT here could print two
            // million failures.
            FAIL() << i << ": " << general(value) << " instead of " << printf_general(value);
        }
    }
}

TEST(ReportText, GeneralOfOtherValuesIsPrintfs) {
    // The values sit where a shortcut for small or whole numbers could go wrong: the sign of -0.0,
    // which prints as "-0", and 999999.5, which rounds up to "1e+06". Others lie on both sides of
    // the 32-bit limits, at the ends of the double range, or are not finite. Since texts are
    // compared and not numbers, NaN can be checked like the others.
    const double values[] = {-0.0,
                             0.5,
                             -0.5,
                             100.9,
                             -105.9,
                             32767.5,
                             -32760.5,
                             0.1,
                             1.0 / 3.0,
                             999999.5,
                             -999999.5,
                             999999.9999,
                             1e6,
                             -1e6,
                             1234567.0,
                             2147483647.0,
                             2147483648.0,
                             -2147483649.0,
                             4294967296.0,
                             1e15 + 0.5,
                             1e300,
                             -1e300,
                             1e-5,
                             1e-300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             HUGE_VAL,
                             -HUGE_VAL,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    for (double value : values)
        EXPECT_EQ(general(value), printf_general(value)) << value;
}

TEST(ReportText, IntegerIsPrintfs) {
    // The smallest int64_t is the delicate one: its magnitude, 9223372036854775808, does not fit
    // into an int64_t, so it cannot simply be negated and printed.
    const int64_t values[] = {
        0, 7, -7, 100000, -32767, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    for (int64_t value : values) {
        char text[report_text::integer_room];
        char expected[32];
        int length = std::snprintf(expected, sizeof expected, "%lli", static_cast<long long>(value));
        EXPECT_EQ(std::string(text, report_text::put_integer(text, value)),
                  std::string(expected, static_cast<std::size_t>(length)));
    }
}

} // namespace
