#pragma once
// Moving an over-long file aside: 'd:/m/out.txt' becomes
// 'd:/m/out_20240115_140305.txt' (local time now). The move never replaces
// an existing file: when that name is taken (a second move within the same
// second), a counter follows the time stamp, 'out_20240115_140305_01.txt',
// so every part keeps its own name and the names sort in the order of the moves.

#include "measure/acquisition/message_log.h"

#include <ctime>
#include <string>

// The aside name of `file_name` for the local time `now`; `counter` 0 gives
// the plain time-stamped name, 1 and up add "_01", "_02", ...
std::string aside_name(const std::string& file_name, std::time_t now, int counter = 0);
// 0 when moved (the new name in `moved_to`, when given), otherwise the
// system's error number (EEXIST when every counter of this second is taken).
// `now` stamps the name (0: the system's time).
int move_aside(const std::string& file_name, std::string* moved_to = nullptr, std::time_t now = 0);

// The log line of a move: 'Output file out.txt moved aside to
// out_20240115_140305.txt (2000123 bytes)'.
std::string moved_aside_text(const char* kind, const std::string& file_name, const std::string& moved_to,
                             long long bytes);

// move_aside, logged: every move with the old and the new name and the
// size of the part (level 1, debug file and message list), and a failed
// move said once with the system's text until a move of the file succeeds
// again: the file then grows on under its name beyond its limit. `kind`
// names the file in the message ("output", "raw data"); `reported` belongs
// to the file. The new name in `moved_to`, when given and moved; `now`
// stamps the name (0: the system's time).
int move_aside_reported(const std::string& file_name, const char* kind, MessageLog& log, bool& reported,
                        std::string* moved_to = nullptr, std::time_t now = 0);
