#pragma once
// Lenient reading of the configuration's parameter texts: white space
// trimming and the integer and number readers, which take the longest
// numeric prefix and give 0 when there is none. Bytes of 128 and above are
// ordinary bytes here, never white space or digits.

#include <string>
#include <string_view>
#include <vector>

// Blank, tab, carriage return, line feed, vertical tab and form feed.
bool is_config_space(char c);

std::string_view trim_left(std::string_view text);
std::string_view trim_right(std::string_view text);
std::string_view trim(std::string_view text);

// Leading white space, an optional sign and the digits up to the first other
// byte; 0 without digits. Values beyond the int range saturate at its limits.
int read_config_integer(std::string_view text);

// Leading white space, an optional sign, digits with an optional fraction and
// an optional exponent; 0 without digits. Independent of the C locale.
// Magnitudes beyond the double range give +-infinity.
double read_config_number(std::string_view text);

// A double narrowed to float without undefined behaviour: values beyond the
// float range become +-infinity.
float to_config_float(double value);

// The non-empty pieces of `text` between `separator` bytes, in order: the
// fields that count_fields counts and get_field returns, found in one pass.
std::vector<std::string_view> split_fields(std::string_view text, char separator);
