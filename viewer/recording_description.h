#pragma once
// RecordingDescription: the description files beside the parts of a
// recording (see common/stream_description.h), read once when it opens.
// A part whose description is missing, damaged or from a newer version has
// none: its blocks then have no record, and the viewer shows what the raw
// data file alone tells (column names, seconds since the stream's start).
// `problem` says so in one line for the status bar.

#include "common/stream_description.h"
#include "viewer/recording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

class RecordingDescription {
public:
    // Reads the description of every part of `recording`.
    void read(const Recording& recording);
    // Reads the description file `path` as that of part `part` (the parts
    // before it get none); for tests and tools.
    void read_part(uint32_t part, const std::string& path);

    // The record of the block whose block line begins at byte `offset` of
    // part `part`: the last record of that part whose stream began at or
    // before it. Null when the part has no description.
    const StreamDescription* record_for(uint32_t part, uint64_t offset) const;
    // The first record of the recording; null when no part has one.
    const StreamDescription* first_record() const;
    bool complete() const { return problem_.empty(); }
    // "" when every part has its description; else what is missing.
    const std::string& problem() const { return problem_; }

private:
    std::vector<std::vector<StreamDescription>> parts_; // records of each part, in file order
    std::string problem_;
};

// The column names of a described stream: "name [unit]".
std::string described_column_name(const DescribedChannel& channel);

} // namespace viewer
