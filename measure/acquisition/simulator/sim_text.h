#pragma once
// Small text helpers of the simulator's specification parser.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string_view sim_trim(std::string_view text);

// Splits at `separator` outside parentheses; pieces are trimmed, empty ones kept.
std::vector<std::string_view> sim_split_top_level(std::string_view text, char separator);

// The whole (trimmed) text must be a number; decimal, exponent or 0x hex.
bool sim_parse_double(std::string_view text, double& value);
// Non-negative integer, decimal or 0x hex.
bool sim_parse_unsigned(std::string_view text, uint64_t& value);
bool sim_parse_int32(std::string_view text, int32_t& value);
