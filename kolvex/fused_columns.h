#pragma once
// Pieces of the fused reader, which splits the lines of a read buffer and
// reads their columns in one pass: the line a column belongs to, whose end
// may not be known yet, and the quick read of a plain integer column.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kolvex/lenient_number.h"

// The line being read. While the columns are read in the buffer, the end of
// the line is not known yet; text() finds it when a report needs the line.
struct LineSpan {
    const char* begin;
    const char* end;            // end of the text (its "\r\n" or "\n" excluded), or nullptr while unknown
    const char* limit;          // a line feed ends the line before this
    const char* next = nullptr; // after the line feed, once the end is known

    // The end of the line's text, searched from `from` (inside the line).
    const char* find_end(const char* from) {
        if (end == nullptr) {
            const auto* feed =
                static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(limit - from)));
            set_feed(feed);
        }
        return end;
    }
    void set_feed(const char* feed) {
        end = feed > begin && feed[-1] == '\r' ? feed - 1 : feed;
        next = feed + 1;
    }
    std::string_view text() { return std::string_view(begin, static_cast<std::size_t>(find_end(begin) - begin)); }
};

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes of p[0..31] as bit masks (bit i for byte i): tabs, line feeds,
// and the bytes that are none of a digit, a tab or a minus sign. 32 bytes
// from `p` must be readable.
struct Separators {
    uint32_t tabs;
    uint32_t feeds;
    uint32_t minus;
    uint32_t others;
};

inline Separators separators_of_32(const char* p) {
    Separators s;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    uint32_t masks[4] = {};
    for (int half = 0; half < 2; ++half) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i is_tab = _mm_cmpeq_epi8(bytes, tab);
        const __m128i is_minus = _mm_cmpeq_epi8(bytes, minus);
        const __m128i offset = _mm_sub_epi8(bytes, zero);
        const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
        const int shift = 16 * half;
        masks[0] |= static_cast<uint32_t>(_mm_movemask_epi8(is_tab)) << shift;
        masks[1] |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))) << shift;
        masks[2] |= static_cast<uint32_t>(_mm_movemask_epi8(is_minus)) << shift;
        masks[3] |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(is_tab, is_minus), is_digit)))
                    << shift;
    }
    s.tabs = masks[0];
    s.feeds = masks[1];
    s.minus = masks[2];
    s.others = ~masks[3];
#else
    s = Separators{0, 0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        const char c = p[i];
        s.tabs |= static_cast<uint32_t>(c == '\t') << i;
        s.feeds |= static_cast<uint32_t>(c == '\n') << i;
        s.minus |= static_cast<uint32_t>(c == '-') << i;
        s.others |= static_cast<uint32_t>(c != '\t' && c != '-' && !(c >= '0' && c <= '9')) << i;
    }
#endif
    return s;
}

// `magnitude` with the sign bit set when `negative` is 1 (a minus zero
// stays one). Through a zeroed register: a plain conversion writes only the
// low half of the register it reuses, which chains every conversion of the
// loop to the one before.
inline double signed_double(uint32_t magnitude, uint64_t negative) {
#if defined(__SSE2__)
    const __m128d value = _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(magnitude));
    const __m128d sign = _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<long long>(negative << 63)));
    return _mm_cvtsd_f64(_mm_or_pd(value, sign));
#else
    return std::bit_cast<double>(std::bit_cast<uint64_t>(static_cast<double>(magnitude)) | (negative << 63));
#endif
}

// The value of the column [field, tab), which holds nothing but digits after
// an optional minus sign: 1 to 7 digits from one 8-byte load (8 bytes from
// `field` must be readable), anything else read leniently as the general
// walk reads it from a line whose text ends at `end`.
// `at_limit` tells whether the value is +-32767 (an over- or underflow).
struct ColumnValue {
    double value;
    bool at_limit;
};

inline ColumnValue plain_column_value(const char* field, const char* tab, const char* end) {
    uint64_t chunk;
    std::memcpy(&chunk, field, sizeof chunk);
    const uint64_t negative = (chunk & 0xFF) == '-';
    const auto length = static_cast<uint64_t>(tab - field) - negative;
    if (length - 1 >= 7) {
        const double value = read_field_double(field, end).value;
        return {value, value == 32767.0 || value == -32767.0};
    }
    chunk >>= negative << 3;
    // Left-align the digits: the bytes shifted in read as leading zeros.
    uint64_t digits = (chunk & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - length));
    digits = (digits * 2561) >> 8;
    digits = ((digits & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    digits = ((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    // The sign goes in without a branch: the signs of samples are random.
    // A minus zero stays a minus zero, as the general walk reads it.
    const auto magnitude = static_cast<uint32_t>(digits);
    return {signed_double(magnitude, negative), magnitude == 32767};
}
