/*
 * Reduces a path to the plain name of its recording, then searches that folder for names with the
 * same stem and extension and a stamp between them. A stamp is judged by its shape alone, so
 * digits that make no real date pass too. The returned list is never empty.
 */
#include "viewer/recording_parts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace viewer {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t stamp_length = 16; // "_YYYYMMDD_HHMMSS"

bool is_stamp(const std::string& text) {
    if (text.size() != stamp_length || text[0] != '_' || text[9] != '_') return false;
    for (std::size_t i = 1; i < stamp_length; ++i) {
        if (i == 9) continue;
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The file name split at its extension (the last point, if any, keeps it).
void split_extension(const std::string& name, std::string& stem, std::string& extension) {
    std::size_t point = name.rfind('.');
    // A point in first place belongs to the stem, so ".raw" has no extension.
    if (point == std::string::npos || point == 0) point = name.size();
    stem = name.substr(0, point);
    extension = name.substr(point);
}

} // namespace

std::string plain_name_of_part(const std::string& path) {
    fs::path file(path);
    std::string stem, extension;
    split_extension(file.filename().string(), stem, extension);
    // The strict comparison leaves at least one character of stem, so a name that is only a stamp
    // stays whole. "run_00000000_000001.raw" gives "run.raw".
    if (stem.size() > stamp_length && is_stamp(stem.substr(stem.size() - stamp_length))) {
        stem.resize(stem.size() - stamp_length);
        return (file.parent_path() / (stem + extension)).string();
    }
    return path;
}

std::vector<std::string> recording_parts(const std::string& path) {
    const fs::path plain(plain_name_of_part(path));
    std::string stem, extension;
    split_extension(plain.filename().string(), stem, extension);
    fs::path folder = plain.parent_path();
    std::vector<std::string> stamped;
    std::error_code error;
    // A folder that cannot be listed sets `error` instead of throwing; the loop then ends with
    // what was found so far.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The exact length, 3 + 16 + 4 = 23 for "run" and ".raw", keeps stem and extension from
        // overlapping and leaves just the stamp between them.
        if (name.size() != stem.size() + stamp_length + extension.size()) continue;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) continue;
        if (!is_stamp(name.substr(stem.size(), stamp_length))) continue;
        if (!it->is_regular_file(error)) continue;
        stamped.push_back(name);
    }
    // The stamps sort as text in time order: fixed width, most significant first.
    std::sort(stamped.begin(), stamped.end());
    std::vector<std::string> parts;
    for (const std::string& name : stamped)
        parts.push_back((folder / name).string());
    // With no stamped part the plain name is returned even if no such file exists.
    if (fs::exists(plain, error) || parts.empty()) parts.push_back(plain.string());
    return parts;
}

} // namespace viewer
