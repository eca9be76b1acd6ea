#pragma once
// Lenient reading of texts (configuration parameters, window fields): white
// space trimming, splitting at a separator, and the integer and number
// readers that share one rule: leading white space skipped, the longest
// numeric prefix taken, 0 when there is none. Bytes of 128 and above are
// ordinary bytes here, never white space or digits.
//
// Deliberate variants, named by their rule:
// - read_number_after_blanks: skips blanks and tabs only (an edit field's
//   or combo item's text) and lets the C library read the digits;
// - kolvex has its own lenient reader for data columns (kolvex/lenient_number.h).

#include <string>
#include <string_view>
#include <vector>

// Blank, tab, carriage return, line feed, vertical tab and form feed.
bool is_space_byte(char c);

std::string_view trim_left(std::string_view text);
std::string_view trim_right(std::string_view text);
std::string_view trim(std::string_view text);

// Leading white space, an optional sign and the digits up to the first other
// byte; 0 without digits. Values beyond the int range saturate at its limits.
int read_leading_integer(std::string_view text);

// Leading white space, an optional sign, digits with an optional fraction and
// an optional exponent; 0 without digits. Independent of the C locale.
// Magnitudes beyond the double range give +-infinity.
double read_leading_number(std::string_view text);

// Blanks and tabs, an optional sign, digits with an optional fraction and
// an optional exponent (with digits); 0 without digits. Nothing but a plain
// decimal number is taken: no "inf", "nan" or hexadecimal.
double read_number_after_blanks(std::string_view text);

// A double narrowed to float without undefined behaviour: values beyond the
// float range become +-infinity.
float to_float_saturated(double value);

// The non-empty pieces of `text` between `separator` bytes, in order: the
// fields that count_fields counts and get_field returns, found in one pass.
std::vector<std::string_view> split_fields(std::string_view text, char separator);
