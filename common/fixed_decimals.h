#pragma once
// format_number's text for 0 to 4 decimals, inline for the writers of output
// lines, which know the decimals of each item before its values. The common
// case (a whole part below 10^9 and, with decimals, a magnitude of at least
// 4) writes the whole part in groups of three digits from a table, and the
// point, the fraction digits (exact, from one multiplication) and a closing
// byte in one store. Every other value goes to text_utils.cpp.

#include "common/text_utils.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fixed_decimals_detail {

static_assert(std::endian::native == std::endian::little, "the closing store puts the first byte lowest");

// "000" to "999" as ASCII bytes, the first digit in the lowest byte: one
// load and one four-byte store for each group of three digits. One table of
// 4 KB: a second one for the first group (without leading zeros, its length
// in the fourth byte) made lines no faster and cost the channel evaluation
// of every row more, which shares the first-level cache with it.
struct ThreeDigitTable {
    uint32_t padded[1000];
    constexpr ThreeDigitTable() : padded() {
        for (uint32_t i = 0; i < 1000; ++i) {
            const uint32_t hundreds = '0' + i / 100;
            const uint32_t tens = '0' + i / 10 % 10;
            const uint32_t ones = '0' + i % 10;
            padded[i] = hundreds | tens << 8 | ones << 16;
        }
    }
};
inline constexpr ThreeDigitTable three_digits;

// Writes `group` < 1000 without leading zeros (four bytes stored); returns
// the end. The digit count by two comparisons, without a branch.
inline char* put_first_group(char* out, uint32_t group) {
    const int length = 1 + (group >= 10) + (group >= 100);
    const uint32_t entry = three_digits.padded[group] >> (8 * (3 - length));
    std::memcpy(out, &entry, sizeof entry);
    return out + length;
}

// Writes `group` < 1000 as three digits (four bytes stored); returns the end.
inline char* put_group(char* out, uint32_t group) {
    const uint32_t entry = three_digits.padded[group];
    std::memcpy(out, &entry, sizeof entry);
    return out + 3;
}

// Writes `value` < 10^9 without leading zeros; returns the end. A table
// load for each group of three digits and a branch on the count of groups,
// which is steady from row to row: cheaper than all digits computed without
// a table or a branch (eight at a time in one register), whose longer
// chains of multiplications held up the items of a line.
inline char* put_below_10e9(char* out, uint32_t value) {
    if (value < 1000) return put_first_group(out, value);
    if (value < 1000000) {
        const uint32_t high = value / 1000;
        out = put_first_group(out, high);
        return put_group(out, value - high * 1000);
    }
    const uint32_t high = value / 1000000;
    const uint32_t rest = value - high * 1000000;
    const uint32_t middle = rest / 1000;
    out = put_first_group(out, high);
    out = put_group(out, middle);
    return put_group(out, rest - middle * 1000);
}

// The `Decimals` fraction digits of `digits` < 10^Decimals with leading
// zeros, the first digit in the lowest byte.
template <int Decimals>
inline uint64_t fraction_digits(uint32_t digits) {
    if constexpr (Decimals == 1) {
        return '0' + digits;
    } else if constexpr (Decimals == 2) {
        return three_digits.padded[digits] >> 8;
    } else if constexpr (Decimals == 3) {
        return three_digits.padded[digits];
    } else {
        return three_digits.padded[digits / 10] | uint64_t{'0' + digits % 10} << 24;
    }
}

// The values the inline writer leaves (a whole part from 10^9, or a
// magnitude below 4 with decimals): format_number's text of `magnitude`
// (not negative) with `decimals` (0 to 4), then `last`; returns the
// position of `last`.
[[gnu::cold]] char* put_fixed_rare(char* out, double magnitude, int decimals, char last);

} // namespace fixed_decimals_detail

// Writes format_number's text of `value` with `Decimals` decimals (0 to 4)
// at `out`, then the byte `last`, and returns the position of `last`.
// `value` must lie within +-2147483647 (so not NaN). `out` needs 32 bytes
// (format_number_room): bytes after `last` may change.
//
// From 4 on, a fraction is a whole number of 2^-50 (ten times it stays
// exact in double), so the digit-by-digit loop gives exactly the truncated
// decimal digits of that count of units; below 4 the fraction may have
// finer bits, whose products round, and that loop is left to the rare path.
template <int Decimals>
inline char* put_fixed_decimals(char* out, double value, char last) {
    static_assert(Decimals >= 0 && Decimals <= 4, "four digits at most: units * 10^4 < 2^64");
    using namespace fixed_decimals_detail;
    const bool negative = value < 0.0; // -0.0 has no sign
    const double magnitude = std::fabs(value);
    *out = '-';
    out += negative;
    const auto whole = static_cast<uint32_t>(magnitude);
    bool common = whole < 1000000000;
    if constexpr (Decimals > 0) common = common && magnitude >= 4.0;
    if (!common) [[unlikely]]
        return put_fixed_rare(out, magnitude, Decimals, last);

    out = put_below_10e9(out, whole);
    if constexpr (Decimals == 0) {
        *out = last;
        return out;
    } else {
        constexpr uint64_t scale = Decimals == 1 ? 10 : Decimals == 2 ? 100 : Decimals == 3 ? 1000 : 10000;
        const double fraction = magnitude - static_cast<double>(whole);                    // exact
        const auto units = static_cast<uint64_t>(static_cast<int64_t>(fraction * 0x1p50)); // exact from 4 on
        const auto digits = static_cast<uint32_t>((units * scale) >> 50);
        const uint64_t tail = '.' | (fraction_digits<Decimals>(digits) << 8) |
                              (uint64_t{static_cast<uint8_t>(last)} << (8 * (Decimals + 1)));
        std::memcpy(out, &tail, sizeof tail);
        return out + Decimals + 1;
    }
}

// format_number's text of `value` with `decimals`, then a tab, at `out`,
// which needs format_number_room(decimals) + 1 bytes; returns the end. The
// writers of output lines call it for every item: 0 to 4 decimals within
// +-2147483647 are written inline, one case each, with no call; everything
// else (NaN too) by format_number.
inline char* put_number_and_tab(char* out, double value, int decimals) {
    if (std::fabs(value) <= 2147483647.0) [[likely]] {
        switch (decimals) {
        case 0:
            return put_fixed_decimals<0>(out, value, '\t') + 1;
        case 1:
            return put_fixed_decimals<1>(out, value, '\t') + 1;
        case 2:
            return put_fixed_decimals<2>(out, value, '\t') + 1;
        case 3:
            return put_fixed_decimals<3>(out, value, '\t') + 1;
        case 4:
            return put_fixed_decimals<4>(out, value, '\t') + 1;
        default:
            break;
        }
    }
    char* const end = out + format_number(out, format_number_room(decimals), value, decimals);
    *end = '\t';
    return end + 1;
}
