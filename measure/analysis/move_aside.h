#pragma once
// Moving an over-long file aside: 'd:/m/out.txt' becomes
// 'd:/m/out_20240115_140305.txt' (local time now). The move never replaces
// an existing file, so two moves within one second keep both files and the
// second move fails.

#include <ctime>
#include <string>

// The aside name of `file_name` for the local time `now`.
std::string aside_name(const std::string& file_name, std::time_t now);
// 0 when moved, otherwise the system's error number (EEXIST when the aside name is taken).
int move_aside(const std::string& file_name);
