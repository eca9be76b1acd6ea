#include "viewer/recording_parts.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace viewer {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t stamp_length = 16;  // "_YYYYMMDD_HHMMSS"
constexpr std::size_t counter_length = 3; // "_01"

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_stamp(std::string_view text) {
    return text.size() == stamp_length && text[0] == '_' && text[9] == '_' && all_digits(text.substr(1, 8)) &&
           all_digits(text.substr(10));
}

bool is_counter(std::string_view text) {
    return text.size() == counter_length && text[0] == '_' && all_digits(text.substr(1)) && text != "_00";
}

// The file name split at its extension (the last point, if any, keeps it).
void split_extension(const std::string& name, std::string& stem, std::string& extension) {
    std::size_t point = name.rfind('.');
    // A point in first place belongs to the stem, so ".raw" has no extension.
    if (point == std::string::npos || point == 0) point = name.size();
    stem = name.substr(0, point);
    extension = name.substr(point);
}

// The length of the rotation's suffix at the end of `stem` (stamp, or stamp
// and counter), 0 when there is none; the stamp must leave a stem before it.
std::size_t rotation_suffix_length(std::string_view stem) {
    if (stem.size() > stamp_length + counter_length && is_counter(stem.substr(stem.size() - counter_length)) &&
        is_stamp(stem.substr(stem.size() - counter_length - stamp_length, stamp_length))) {
        return stamp_length + counter_length;
    }
    if (stem.size() > stamp_length && is_stamp(stem.substr(stem.size() - stamp_length))) return stamp_length;
    return 0;
}

// The order of the moves: the stamp, then the counter (none before "_01").
struct PartKey {
    std::string stamp;
    int counter = 0;
    bool operator<(const PartKey& other) const {
        return stamp != other.stamp ? stamp < other.stamp : counter < other.counter;
    }
};

} // namespace

std::string plain_name_of_part(const std::string& path) {
    fs::path file(path);
    std::string stem, extension;
    split_extension(file.filename().string(), stem, extension);
    const std::size_t suffix = rotation_suffix_length(stem);
    if (suffix == 0) return path;
    stem.resize(stem.size() - suffix);
    return (file.parent_path() / (stem + extension)).string();
}

std::vector<std::string> recording_parts(const std::string& path) {
    const fs::path plain(plain_name_of_part(path));
    std::string stem, extension;
    split_extension(plain.filename().string(), stem, extension);
    fs::path folder = plain.parent_path();
    std::vector<std::pair<PartKey, std::string>> moved;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        const std::string file_name = name;
        // A compressed part ('.zst') stands for its plain part, unless the
        // plain one is still there (a compression that a kill interrupted).
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zst") == 0) {
            name.resize(name.size() - 4);
            std::error_code twin_error;
            if (fs::exists(folder / name, twin_error)) continue;
        }
        if (name.size() <= stem.size() + extension.size()) continue;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) continue;
        const std::string_view suffix =
            std::string_view(name).substr(stem.size(), name.size() - stem.size() - extension.size());
        PartKey key;
        if (is_stamp(suffix)) {
            key.stamp = std::string(suffix);
        } else if (suffix.size() == stamp_length + counter_length && is_stamp(suffix.substr(0, stamp_length)) &&
                   is_counter(suffix.substr(stamp_length))) {
            key.stamp = std::string(suffix.substr(0, stamp_length));
            key.counter = std::stoi(std::string(suffix.substr(stamp_length + 1)));
        } else {
            continue;
        }
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error)) continue;
        moved.emplace_back(key, file_name);
    }
    // Stamps compare as text in time order: fixed width, most significant first.
    std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> parts;
    for (const auto& part : moved)
        parts.push_back((folder / part.second).string());
    if (fs::exists(plain, error) || parts.empty()) parts.push_back(plain.string());
    return parts;
}

} // namespace viewer
