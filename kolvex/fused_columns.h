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
    const char* end;     // end of the text (its "\r\n" or "\n" excluded), or nullptr while unknown
    const char* limit;   // a line feed ends the line before this

    // The end of the line's text, searched from `from` (inside the line).
    const char* find_end(const char* from) {
        if (end == nullptr) {
            const auto* feed = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(limit - from)));
            end = feed > begin && feed[-1] == '\r' ? feed - 1 : feed;
        }
        return end;
    }
    std::string_view text() { return std::string_view(begin, static_cast<std::size_t>(find_end(begin) - begin)); }
};

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit i of `tabs` / `feeds` set where byte i of p[0..31] is a tab / line feed.
// 32 bytes from `p` must be readable.
inline void separators_of_32(const char* p, uint32_t& tabs, uint32_t& feeds) {
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i feed = _mm_set1_epi8('\n');
    tabs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, tab))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, tab))) << 16;
    feeds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, feed))) |
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, feed))) << 16;
#else
    tabs = feeds = 0;
    for (int i = 0; i < 32; ++i) {
        tabs |= static_cast<uint32_t>(p[i] == '\t') << i;
        feeds |= static_cast<uint32_t>(p[i] == '\n') << i;
    }
#endif
}

// The value of the column [field, tab) of a line whose text ends at `end`:
// a plain integer of up to 7 digits with an optional minus sign from one
// 8-byte load (8 bytes from `field` must be readable), anything else read
// leniently as the general walk reads it.
inline double read_column_between(const char* field, const char* tab, const char* end) {
    uint64_t chunk;
    std::memcpy(&chunk, field, sizeof chunk);
    const uint64_t negative = (chunk & 0xFF) == '-';
    const auto length = static_cast<uint64_t>(tab - field) - negative;
    if (length - 1 < 7) {
        chunk >>= negative << 3;
        // High bit of each byte set where the byte is not '0'..'9'.
        const uint64_t non_digits =
            ((chunk + 0x4646464646464646ull) | (chunk - 0x3030303030303030ull)) & 0x8080808080808080ull;
        if ((non_digits & ((1ull << (8 * length)) - 1)) == 0) {
            // Left-align the digits: the bytes shifted in read as leading zeros.
            uint64_t digits = (chunk & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - length));
            digits = (digits * 2561) >> 8;
            digits = ((digits & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
            digits = ((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
            const double magnitude = static_cast<double>(static_cast<uint32_t>(digits));
            return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | (negative << 63));
        }
    }
    return read_field_double(field, end).value;
}
