#pragma once
// RecordingClock: what the descriptions add to the view of a recording:
// the names and units of the lanes, and the wall-clock time of any sample
// (its stream's start by the clock plus its time within the stream, from
// the block lines). Samples whose part has no description have no clock time.

#include "viewer/recording.h"
#include "viewer/recording_description.h"
#include "viewer/recording_index.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

class RecordingClock {
public:
    // Both must outlive the clock.
    RecordingClock(const RecordingDescription& description, std::shared_ptr<const RecordingIndex> index);

    // Microseconds since 1970 (UTC) of `sample`; none without a description.
    std::optional<int64_t> clock_us(uint64_t sample) const;
    // The labels of the lanes: "name [unit]" from the first record with as
    // many channels as the recording, else the recording's own names.
    std::vector<std::string> channel_labels(const Recording& recording) const;

private:
    const RecordingDescription& description_;
    std::shared_ptr<const RecordingIndex> index_;
};

// Local time of `us` for labels: "HH:MM:SS", with ".mmm" when `milliseconds`,
// preceded by "YYYY-MM-DD " when `date`.
std::string local_clock_text(int64_t us, bool date, bool milliseconds);
// Whether two moments fall on different local dates.
bool different_local_dates(int64_t a_us, int64_t b_us);

} // namespace viewer
