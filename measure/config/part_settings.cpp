/*
 * Translates the settings for rotation and compression between text and the structures that hold
 * them. Both parsers trim the text and ignore case, and they write to their output only once the
 * whole text is accepted, so a caller keeps its old values when they return false. The text
 * functions give the form meant for reading, which the parsers do not take back in every case.
 */
#include "measure/config/part_settings.h"

#include "common/lenient_text.h"

#include <cctype>
#include <charconv>

namespace {

std::string lower_trimmed(std::string_view text) {
    std::string out(trim(text));
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A whole number and nothing else.
bool read_whole(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    // from_chars takes neither blanks nor a plus sign and reports overflow. For "15m" it stops at
    // the "m", which the comparison with `end` rejects.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

} // namespace

bool parse_rotation_period(std::string_view text, RotationPeriod& period) {
    const std::string word = lower_trimmed(text);
    if (word.empty() || word == "none") {
        period.minutes = 0;
    } else if (word == "hourly") {
        period.minutes = 60;
    } else if (word == "daily") {
        period.minutes = minutes_per_day;
    } else {
        int minutes = 0;
        // The minutes go into a local first, so "0" or "1441" leaves `period` as it was.
        if (!read_whole(word, minutes) || minutes < 1 || minutes > minutes_per_day) return false;
        period.minutes = minutes;
    }
    return true;
}

std::string rotation_period_text(const RotationPeriod& period) {
    if (!period.active()) return "none";
    // A period written as "60" is the same as "hourly" and is shown that way; likewise 1440 shows
    // as "daily".
    if (period.minutes == 60) return "hourly";
    if (period.minutes == minutes_per_day) return "daily";
    return "every " + std::to_string(period.minutes) + " minutes";
}

bool parse_part_compression(std::string_view text, PartKeeping& keeping) {
    const std::string word = lower_trimmed(text);
    if (word.empty() || word == "none") {
        keeping.compression = PartCompression::none;
        return true;
    }
    const std::size_t separator = word.find(';');
    // Without a ';' the position is npos and the whole word is compared. " ZSTD ; 9 " gives "zstd"
    // and level 9.
    if (trim(std::string_view(word).substr(0, separator)) != "zstd") return false;
    int level = default_compression_level;
    // No ';' leaves the default level, but "zstd;" is refused, because an empty level is not a
    // number.
    if (separator != std::string::npos && (!read_whole(trim(std::string_view(word).substr(separator + 1)), level) ||
                                           level < lowest_compression_level || level > highest_compression_level)) {
        return false;
    }
    keeping.compression = PartCompression::zstd;
    keeping.compression_level = level;
    return true;
}

std::string part_compression_text(const PartKeeping& keeping) {
    if (!keeping.compresses()) return "none";
    return "zstd, level " + std::to_string(keeping.compression_level);
}
