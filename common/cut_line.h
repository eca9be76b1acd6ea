#pragma once
// A file that a killed program left inside a line (a crash, a power loss, a
// kill -9) must not have the next run's first line glued to it. These give
// the bytes that end such a cut line, so appending them first puts the next
// line on a line of its own.

#include <string>

// "" when the file is missing, empty or ends with "\n"; "\n" when the cut
// fell between "\r" and "\n"; "\r\n" otherwise.
const char* cut_line_ending(int descriptor);
const char* cut_line_ending(const std::string& file_name);

// Appends cut_line_ending to `file_name` as raw bytes (no text-mode
// conversion), when the file exists and ends inside a line. False only when
// that write failed.
bool end_cut_line(const std::string& file_name);
