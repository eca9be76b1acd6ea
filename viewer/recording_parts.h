#pragma once
// The parts of a rotated recording. When a raw data file grows beyond its
// size limit it is moved aside under its name with "_YYYYMMDD_HHMMSS"
// before the extension, and with a counter "_01" .. "_99" after the stamp
// when that name is taken (a second move within the same second), and a
// new file of the old name is begun; so the parts of one recording, oldest
// first, are the moved-aside files in the order of their stamps and
// counters and then the file of the plain name. A part that Measure
// compressed ('out_20240115_140305.txt.zst') is that part.

#include <string>
#include <vector>

namespace viewer {

// Given any part (or the plain name), every part that exists, in the order
// written. A name that is no part of a rotation gives just itself.
std::vector<std::string> recording_parts(const std::string& path);

// The plain name of a part: `path` without its "_YYYYMMDD_HHMMSS" stamp
// and counter.
std::string plain_name_of_part(const std::string& path);

} // namespace viewer
