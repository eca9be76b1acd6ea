#pragma once
// The parts of a rotated recording. When a raw data file grows beyond its
// size limit it is moved aside under its name with "_YYYYMMDD_HHMMSS"
// before the extension and a new file of the old name is begun; so the
// parts of one recording, oldest first, are the moved-aside files in the
// order of their stamps and then the file of the plain name.

#include <string>
#include <vector>

namespace viewer {

// Given any part (or the plain name), every part that exists, in time order.
// A name that is no part of a rotation gives just itself.
std::vector<std::string> recording_parts(const std::string& path);

// The plain name of a part: `path` without its "_YYYYMMDD_HHMMSS" stamp.
std::string plain_name_of_part(const std::string& path);

} // namespace viewer
