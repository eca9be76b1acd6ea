#pragma once
// The parts of a stream's files: when each file (the raw data file, the
// output file of each print entry) is next moved aside by time, and where a
// part goes once it has been moved aside (to the PartKeeper, which
// compresses it and keeps the parts of its file within their budget).
//
// Laid out by the front-end thread before the workers start; then used by
// the analysis thread alone. Without RAW_DATA_ROTATE, ROTATE, COMPRESS_PARTS
// and the KEEP_PARTS keys it changes nothing: files move aside by size, under
// the names they always had, and every part stays as it is.

#include "common/wall_clock.h"
#include "measure/analysis/time_rotation.h"
#include "measure/config/configuration.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

class PartKeeper;

class StreamParts {
public:
    // `keeper` may be null: parts then stay as they are whatever the
    // configuration says (tests of the rotation alone).
    void begin_stream(const Configuration& config, const RotationPeriod& raw_rotate,
                      const std::string& raw_data_filename, bool raw_data_written, const WallClock& clock,
                      PartKeeper* keeper);

    std::time_t now() const { return clock_->now(); }
    TimeRotation& raw_rotation() { return raw_rotation_; }
    // The rotation of print entry `index`; null for an entry the stream did not lay out.
    TimeRotation* output_rotation(std::size_t index) {
        return index < output_rotations_.size() ? &output_rotations_[index] : nullptr;
    }
    // `part_name` is what `file_name` was moved to: the keeper takes it up.
    void part_moved(const std::string& file_name, const std::string& part_name);

private:
    const WallClock* clock_ = &system_wall_clock();
    PartKeeper* keeper_ = nullptr;
    PartKeeping keeping_;
    TimeRotation raw_rotation_;
    std::vector<TimeRotation> output_rotations_;
    std::vector<std::string> live_files_; // never deleted, whatever their names look like
};
