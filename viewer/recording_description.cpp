/*
 * Reads the description file beside each part into a list of stream records, and finds the record
 * that covers a given byte offset. Lists are stored by part number, so they line up with the
 * recording's parts, and an undescribed part keeps an empty list. Reading accepts only records in
 * order of offset, which the lookup relies on. Trouble with one part does not stop the others from
 * being read.
 */
#include "viewer/recording_description.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace viewer {

namespace {

// A description file holds a record per stream start: a few kB at most.
constexpr std::size_t longest_line = 1 << 20;

} // namespace

void RecordingDescription::read(const Recording& recording) {
    parts_.clear();
    problem_.clear();
    for (uint32_t p = 0; p < recording.parts().size(); ++p)
        read_part(p, description_file_name(recording.parts()[p].path));
}

void RecordingDescription::read_part(uint32_t part, const std::string& path) {
    if (parts_.size() <= part) parts_.resize(part + 1);
    std::vector<StreamDescription> records;
    std::string trouble;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        trouble = "no description " + path + " (" + std::strerror(errno) + ")";
    } else {
        std::string line;
        // The first bad line ends the reading; blank lines are skipped but still counted, so the
        // number matches the file.
        for (int number = 1; trouble.empty() && std::getline(file, line); ++number) {
            if (line.empty()) continue;
            StreamDescription record;
            std::string why;
            const DescriptionRead read =
                line.size() > longest_line ? DescriptionRead::damaged : read_description_line(line, record, why);
            // record_for stops at the first record past its offset, so one out of order would hide
            // those after it. Equal offsets are accepted.
            if (read == DescriptionRead::ok && !records.empty() &&
                record.raw_data_offset < records.back().raw_data_offset) {
                why = "its stream begins before the stream of the line above";
            }
            if (read != DescriptionRead::ok || !why.empty()) {
                trouble = "the description " + path + " is " +
                          (read == DescriptionRead::newer ? "from a newer version" : "damaged") + " (line " +
                          std::to_string(number) + ": " + why + ")";
            } else {
                records.push_back(std::move(record));
            }
        }
        if (trouble.empty() && records.empty()) trouble = "the description " + path + " is empty";
    }
    if (!trouble.empty()) {
        // One record that cannot be read would give the blocks after it the
        // record before: the whole part is left undescribed instead.
        records.clear();
        // Only the first trouble is kept, as the status bar has one line.
        if (problem_.empty()) problem_ = trouble;
    }
    parts_[part] = std::move(records);
}

const StreamDescription* RecordingDescription::record_for(uint32_t part, uint64_t offset) const {
    if (part >= parts_.size()) return nullptr;
    const StreamDescription* found = nullptr;
    for (const StreamDescription& record : parts_[part]) {
        // With records at 0 and 5000, offset 4999 gets the first and 5000 the second; an offset
        // before the first record gets null.
        if (record.raw_data_offset > offset) break;
        found = &record;
    }
    return found;
}

const StreamDescription* RecordingDescription::first_record() const {
    for (const auto& records : parts_)
        if (!records.empty()) return &records.front();
    return nullptr;
}

std::string described_column_name(const DescribedChannel& channel) {
    return channel.unit.empty() ? channel.name : channel.name + " [" + channel.unit + "]";
}

} // namespace viewer
