#include "measure/analysis/stream_parts.h"

#include "measure/analysis/part_keeper.h"

void StreamParts::begin_stream(const Configuration& config, const RotationPeriod& raw_rotate,
                               const std::string& raw_data_filename, bool raw_data_written, const WallClock& clock,
                               PartKeeper* keeper) {
    clock_ = &clock;
    keeping_ = config.part_keeping;
    keeper_ = keeping_.active() ? keeper : nullptr;
    const std::time_t start = clock.now();
    raw_rotation_.start(raw_rotate, start);
    output_rotations_.assign(config.prints.size(), TimeRotation{});
    live_files_.clear();
    if (raw_data_written) live_files_.push_back(raw_data_filename);
    for (std::size_t k = 0; k < config.prints.size(); ++k) {
        output_rotations_[k].start(config.prints[k].rotate, start);
        if (!config.prints[k].values_to_file.empty()) live_files_.push_back(config.prints[k].filename);
    }
    if (keeper_ == nullptr) return;
    // Parts that an earlier run left plain (killed while it compressed, say)
    // or beyond the budget are taken up now.
    for (const std::string& file : live_files_) {
        keeper_->take_up(PartJob{file, std::string(), keeping_, live_files_, start});
    }
}

void StreamParts::part_moved(const std::string& file_name, const std::string& part_name) {
    if (keeper_ == nullptr) return;
    keeper_->take_up(PartJob{file_name, part_name, keeping_, live_files_, now()});
}
