#pragma once
// How the files of a stream are cut into parts and how the finished parts
// are kept: moving aside by time (RAW_DATA_ROTATE, ROTATE of a print entry),
// compressing finished parts (COMPRESS_PARTS) and the budget that deletes
// the oldest ones (KEEP_PARTS_DAYS, KEEP_PARTS_BYTES). Nothing of it is in
// force by default: files then are moved aside by size only, stay plain and
// are never deleted.

#include <string>
#include <string_view>

// A file is moved aside at the first block end after each boundary of its
// period, counted in local time from midnight: hourly at every full hour,
// daily at midnight, every 15 minutes at :00, :15, :30 and :45.
struct RotationPeriod {
    int minutes = 0; // 0: no rotation by time
    bool active() const { return minutes > 0; }
};

constexpr int minutes_per_day = 24 * 60;

// "hourly", "daily" (case-insensitive, blanks around ignored) or a whole
// number of minutes from 1 to 1440; an empty text or "none" is no rotation.
// False for anything else.
bool parse_rotation_period(std::string_view text, RotationPeriod& period);
// "none", "hourly", "daily" or "every N minutes".
std::string rotation_period_text(const RotationPeriod& period);

enum class PartCompression { none, zstd };

// Levels zstd accepts here; 3 is its default, a good speed for text.
constexpr int default_compression_level = 3;
constexpr int lowest_compression_level = 1;
constexpr int highest_compression_level = 19;

// What happens to a part once it has been moved aside; the same for the raw
// data file and every output file, each with budgets of its own.
struct PartKeeping {
    PartCompression compression = PartCompression::none;
    int compression_level = default_compression_level;
    double keep_days = 0.0;  // 0: no limit; parts older than this are deleted
    double keep_bytes = 0.0; // 0: no limit; the oldest parts go until the rest fit
    bool compresses() const { return compression != PartCompression::none; }
    bool limits_parts() const { return keep_days > 0.0 || keep_bytes > 0.0; }
    bool active() const { return compresses() || limits_parts(); }
};

// "zstd" or "zstd;LEVEL" (1 to 19), or "none"; false for anything else.
bool parse_part_compression(std::string_view text, PartKeeping& keeping);
// "none" or "zstd, level N".
std::string part_compression_text(const PartKeeping& keeping);
