/*
 * Joins the block index with the stream descriptions to give samples a wall-clock time and lanes
 * their labels, and turns such times into local text. A sample leads to its block, the block's
 * part and offset lead to the stream record, and the record's start is the base for the sample's
 * time.
 */
#include "viewer/recording_clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace viewer {

namespace {

std::tm local_fields(int64_t us, int64_t& microseconds) {
    int64_t seconds = 0;
    split_microseconds(us, seconds, microseconds);
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    return local;
}

} // namespace

RecordingClock::RecordingClock(const RecordingDescription& description, std::shared_ptr<const RecordingIndex> index)
    : description_(description), index_(std::move(index)) {}

// A missing index, block, record or sample time gives no value. With a stream start of 1000000 and
// a sample time of 2.5 seconds, the result is 3500000.
std::optional<int64_t> RecordingClock::clock_us(uint64_t sample) const {
    if (index_ == nullptr) return std::nullopt;
    const std::optional<BlockRecord> block = index_->block_of(sample);
    if (!block) return std::nullopt;
    const StreamDescription* record = description_.record_for(block->part, block->offset);
    const std::optional<double> time = index_->sample_time(sample);
    if (record == nullptr || !time) return std::nullopt;
    return record->unit_start_us + std::llround(*time * 1e6);
}

std::vector<std::string> RecordingClock::channel_labels(const Recording& recording) const {
    // The first stream decides; another layout is not guessed at.
    const StreamDescription* record = description_.first_record();
    if (record == nullptr || record->channels.size() != static_cast<std::size_t>(recording.channel_count())) {
        return recording.channel_names();
    }
    std::vector<std::string> labels;
    for (const DescribedChannel& channel : record->channels)
        labels.push_back(described_column_name(channel));
    return labels;
}

std::string local_clock_text(int64_t us, bool date, bool milliseconds) {
    int64_t micro = 0;
    const std::tm local = local_fields(us, micro);
    char text[48];
    std::size_t length = std::strftime(text, sizeof text, date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &local);
    // Milliseconds are cut off, not rounded: 999900 microseconds gives ".999", where rounding
    // would need a carry into the seconds already written.
    if (milliseconds) std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(micro / 1000));
    return text;
}

bool different_local_dates(int64_t a_us, int64_t b_us) {
    int64_t ignored = 0;
    const std::tm a = local_fields(a_us, ignored);
    const std::tm b = local_fields(b_us, ignored);
    // The day of the year repeats, so the year is compared too.
    return a.tm_year != b.tm_year || a.tm_yday != b.tm_yday;
}

} // namespace viewer
