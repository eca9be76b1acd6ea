/*
 * A file's parts are recognised purely by their names in its directory, and the ones a budget no
 * longer covers are picked from the resulting list. Nothing is remembered between calls: each
 * listing reads the directory anew. The search for parts and the search for unfinished
 * compressions split the live file's name and check the stamp in the same way, so they agree on
 * what a part is called. The choice by budget relies on the list being sorted oldest first.
 * Deleting is left to the caller.
 */
#include "measure/analysis/part_retention.h"

#include "common/text_utils.h"
#include "common/zstd_part.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// 'd/out.txt' becomes "d/", "out" and ".txt". The directory keeps its slash, so that directory +
// entry is a usable path even when the directory is empty.
struct SplitName {
    std::string directory; // "" for the working directory
    std::string stem;      // the file name without directory and extension
    std::string extension; // dot included
};

SplitName split_name(const std::string& file_name) {
    const std::size_t slash = file_name.rfind('/');
    SplitName split;
    const std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
    if (slash != std::string::npos) split.directory = file_name.substr(0, slash + 1);
    split.stem = without_extension(base);
    split.extension = get_extension(base);
    return split;
}

// Empty text is refused. The cast matters because isdigit is undefined for negative values, which
// a plain char may hold.
bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The text must have passed digits() first; nothing is checked here. The callers pass at most four
// digits, so the int cannot overflow.
int number(std::string_view text) {
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// "_YYYYMMDD_HHMMSS" and an optional "_NN" between the stem and the
// extension; false for any other name.
bool read_part_name(std::string_view middle, std::time_t& stamp, int& counter) {
    // 16 is '_' + 8 digits + '_' + 6 digits; the counter adds '_' and 2 digits, which makes 19.
    if (middle.size() != 16 && middle.size() != 19) return false;
    if (middle[0] != '_' || middle[9] != '_' || !digits(middle.substr(1, 8)) || !digits(middle.substr(10, 6))) {
        return false;
    }
    counter = 0;
    if (middle.size() == 19) {
        if (middle[16] != '_' || !digits(middle.substr(17, 2))) return false;
        counter = number(middle.substr(17, 2));
    }
    std::tm local{};
    // tm counts years from 1900 and months from 0: "_20240131_235959" gives year 124, month 0, day
    // 31.
    local.tm_year = number(middle.substr(1, 4)) - 1900;
    local.tm_mon = number(middle.substr(5, 2)) - 1;
    local.tm_mday = number(middle.substr(7, 2));
    local.tm_hour = number(middle.substr(10, 2));
    local.tm_min = number(middle.substr(12, 2));
    local.tm_sec = number(middle.substr(14, 2));
    // A negative value lets mktime work out whether summer time applied at that local time.
    local.tm_isdst = -1;
    stamp = std::mktime(&local);
    return stamp != static_cast<std::time_t>(-1);
}

template <typename Visit>
void for_each_entry(const std::string& directory, Visit visit) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    // A directory that cannot be opened gives no entries, so the callers return an empty list.
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        visit(std::string(entry->d_name));
    }
    ::closedir(listing);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::vector<FilePart> list_file_parts(const std::string& file_name) {
    const SplitName split = split_name(file_name);
    std::vector<FilePart> parts;
    for_each_entry(split.directory, [&](const std::string& entry) {
        std::string_view name = entry;
        FilePart part;
        part.compressed = ends_with(name, compressed_part_suffix);
        if (part.compressed) name.remove_suffix(std::strlen(compressed_part_suffix));
        // The middle must have at least one character. This refuses 'out.txt' itself (7 = 3 + 4)
        // and keeps the subtraction below from wrapping around.
        if (name.size() <= split.stem.size() + split.extension.size() ||
            name.substr(0, split.stem.size()) != split.stem || !ends_with(name, split.extension)) {
            return;
        }
        const std::string_view middle =
            name.substr(split.stem.size(), name.size() - split.stem.size() - split.extension.size());
        if (!read_part_name(middle, part.stamp, part.counter)) return;
        part.path = split.directory + entry;
        struct stat info {};
        // An entry that vanished since the directory was read, or that is no regular file, is left
        // out.
        if (::stat(part.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        part.bytes = static_cast<uint64_t>(info.st_size);
        parts.push_back(std::move(part));
    });
    // readdir gives no useful order. A name without a counter has counter 0 and so comes before
    // '_01' of the same second.
    std::sort(parts.begin(), parts.end(), [](const FilePart& a, const FilePart& b) {
        if (a.stamp != b.stamp) return a.stamp < b.stamp;
        if (a.counter != b.counter) return a.counter < b.counter;
        return a.compressed < b.compressed;
    });
    return parts;
}

std::vector<FilePart> parts_beyond_budget(const std::vector<FilePart>& parts, const PartKeeping& keeping,
                                          std::time_t now, const std::vector<std::string>& live_files) {
    std::vector<FilePart> kept;
    for (const FilePart& part : parts) {
        // Paths are compared as text, so a live file must be spelled with the same directory
        // prefix as the listing. Its bytes do not count towards the budget either.
        if (std::find(live_files.begin(), live_files.end(), part.path) == live_files.end()) kept.push_back(part);
    }
    std::vector<FilePart> deleted;
    uint64_t total = 0;
    for (const FilePart& part : kept)
        total += part.bytes;
    std::size_t oldest = 0;
    const auto too_old = [&](const FilePart& part) {
        // 0 days switches the limit off. With 0.5 days a part goes once it is more than 43200
        // seconds old.
        return keeping.keep_days > 0.0 && static_cast<double>(now - part.stamp) > keeping.keep_days * 86400.0;
    };
    const auto too_many_bytes = [&] {
        return keeping.keep_bytes > 0.0 && static_cast<double>(total) > keeping.keep_bytes;
    };
    // Parts of 50, 40 and 30 bytes with keep_bytes 80 start at a total of 120; the first goes, 70
    // remain and the loop stops. A single part larger than the budget is deleted too.
    while (oldest < kept.size() && (too_old(kept[oldest]) || too_many_bytes())) {
        total -= kept[oldest].bytes;
        deleted.push_back(kept[oldest++]);
    }
    return deleted;
}

std::vector<std::string> unfinished_compressions(const std::string& file_name) {
    const SplitName split = split_name(file_name);
    std::vector<std::string> names;
    for_each_entry(split.directory, [&](const std::string& entry) {
        std::string_view name = entry;
        if (!ends_with(name, unfinished_part_suffix)) return;
        name.remove_suffix(std::strlen(unfinished_part_suffix));
        if (name.size() <= split.stem.size() + split.extension.size() ||
            name.substr(0, split.stem.size()) != split.stem || !ends_with(name, split.extension)) {
            return;
        }
        // Only whether the name parses matters here; the stamp and counter are dropped.
        std::time_t stamp = 0;
        int counter = 0;
        const std::string_view middle =
            name.substr(split.stem.size(), name.size() - split.stem.size() - split.extension.size());
        if (read_part_name(middle, stamp, counter)) names.push_back(split.directory + entry);
    });
    return names;
}
