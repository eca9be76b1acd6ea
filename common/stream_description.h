#pragma once
// The description of a recording: beside every raw data file ("rec.txt")
// Measure keeps a description file ("rec.txt.json", JSON Lines) with one
// record per stream that wrote into that file: which unit channels the
// columns are, their names and units, when the unit started by the wall
// clock, the interval asked and granted. The raw data file itself stays as
// it always was; the description only adds what it cannot say.
//
// A record also says where its stream begins in its file (the file's length
// before the stream's first row), so a reader finds the record of any block:
// the last record of the block's file whose offset is not after the block.
// When a raw data file is moved aside, its description moves with it and the
// file of the plain name starts with a record of the running stream marked
// "continued". Both Measure (writing) and the viewer (reading) use this.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record layout this program writes; a reader refuses a higher one.
inline constexpr int description_format = 1;

struct DescribedChannel {
    int channel = 0; // the unit's channel number, 1..10
    std::string name;
    std::string unit;
};

struct StreamDescription {
    int format = description_format;
    int64_t first_block = 1;                // running index of the stream's first block in this file
    uint64_t raw_data_offset = 0;           // bytes of the raw data file before the stream's first row
    bool continued = false;                 // the stream began in an earlier part (a move aside)
    int64_t unit_start_us = 0;              // the unit's start (block time 0): microseconds since 1970, UTC
    std::string time_zone;                  // the local zone's abbreviation then ("CET")
    int64_t utc_offset_s = 0;               // local time minus UTC then, in seconds
    std::vector<DescribedChannel> channels; // in the order of the columns
    double interval_asked_us = 0.0;
    double interval_granted_us = 0.0;
    int64_t block_asked_us = 0;
    int64_t block_granted_us = 0;
    int raw_data_mode = 0;
    std::string version; // of the program that wrote it
    bool simulated = false;
};

// "rec.txt" -> "rec.txt.json"; a compressed part keeps the description of
// the file it was made from ("rec_20240115_140305.txt.zst" -> "...txt.json").
std::string description_file_name(const std::string& raw_data_file);

// The record as one JSON object on one line, with its "\n". Bytes of names
// that are no UTF-8 become U+FFFD.
std::string description_line(const StreamDescription& record);

enum class DescriptionRead { ok, damaged, newer };
// Reads one line of a description file. `why` tells what is wrong otherwise.
DescriptionRead read_description_line(std::string_view line, StreamDescription& record, std::string& why);

// Microseconds since 1970 as whole seconds and the microseconds after them
// (0..999999, also before 1970).
void split_microseconds(int64_t microseconds, int64_t& seconds, int64_t& rest);
// Microseconds since 1970 as ISO 8601 UTC with microseconds: "2027-01-03T11:54:00.123456Z".
std::string iso_utc_text(int64_t microseconds);
// The same written into `out` (room for 28 bytes); returns its length (27).
int iso_utc_text(int64_t microseconds, char* out);
