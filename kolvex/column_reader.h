#pragma once
// Reading the columns of a data line in place: one walk along the line, one
// call per column, each giving the column's value and where the next column
// may begin. Built for the lines of a LineReader (see read_column).

#include "kolvex/lenient_number.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Reads the column that begins at `p` (not a tab, before `end`) and returns
// its value with the position after the column's end (after its tab, or the
// junk up to it). At least 8 readable bytes must follow `end`, the first not
// a digit. Plain integers of up to 7 digits, with or without a minus sign and
// ended by a tab, take one 8-byte load and no branch per digit or sign;
// everything else is read by read_field_double.
inline FieldNumber read_column(const char* p, const char* end) {
    const char* q = p + (*p == '-');
    uint64_t chunk;
    std::memcpy(&chunk, q, sizeof chunk);
    // High bit of each byte set where the byte is not '0'..'9'. Borrows and
    // carries only run towards later bytes, so the first flagged byte is exact.
    uint64_t non_digits = ((chunk + 0x4646464646464646ull) | (chunk - 0x3030303030303030ull)) & 0x8080808080808080ull;
    int length = non_digits != 0 ? __builtin_ctzll(non_digits) >> 3 : 8;
    if (length > 0 && length < 8 && q + length < end && static_cast<char>(chunk >> (8 * length)) == '\t') {
        // Left-align the digits: the bytes shifted in read as leading zeros.
        uint64_t digits = (chunk & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - length));
        digits = (digits * 2561) >> 8;
        digits = ((digits & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        digits = ((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
        double magnitude = static_cast<double>(static_cast<uint32_t>(digits));
        // The sign goes in without a branch: the signs of samples are random.
        uint64_t sign = static_cast<uint64_t>(q != p) << 63;
        return {std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | sign), q + length + 1};
    }
    FieldNumber number = read_field_double(p, end);
    const char* next = number.stop;
    while (next < end && *next != '\t')
        ++next;
    return {number.value, next};
}
