#pragma once
// printf-style formatting onto the end of a reused std::string: no allocation
// once the string has grown to the longest text, and no length limit.

#include <string>

void append_format(std::string& out, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
