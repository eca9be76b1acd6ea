#include "measure/session/stream_record.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

StreamDescription stream_record(const StreamRecordInputs& inputs) {
    StreamDescription record;
    // Now by the wall clock and by the run clock, taken together: their
    // difference is the wall-clock time of the run clock's zero.
    const auto now = std::chrono::system_clock::now();
    const double since_unit_start = inputs.device.run_clock.elapsed();
    const int64_t now_us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    record.unit_start_us = now_us - std::llround(since_unit_start * 1e6);
    const std::time_t start_seconds = static_cast<std::time_t>(record.unit_start_us / 1000000);
    std::tm local{};
    localtime_r(&start_seconds, &local);
    record.time_zone = local.tm_zone != nullptr ? local.tm_zone : "";
    record.utc_offset_s = local.tm_gmtoff;

    std::error_code error;
    const auto size = std::filesystem::file_size(inputs.raw_data_filename, error);
    record.raw_data_offset = error ? 0 : static_cast<uint64_t>(size);
    for (int k = 0; k < inputs.stream.n; ++k) {
        const int channel = inputs.stream.channels[static_cast<std::size_t>(k)];
        DescribedChannel described{channel, sensor_name(channel), "counts"};
        if (channel >= 0 && static_cast<std::size_t>(channel) < inputs.config.channels.size()) {
            const ChannelEntry& entry = inputs.config.channels[static_cast<std::size_t>(channel)];
            described.name = entry.name;
            // The raw data file holds the unit's counts. An entry's UNIT is
            // the unit of its value after its FUNCTION terms, so it names the
            // column only when the entry applies none.
            if (!entry.applies_terms()) described.unit = entry.unit;
        }
        record.channels.push_back(described);
    }
    record.interval_asked_us = inputs.stream.interval;
    record.interval_granted_us = std::round(inputs.device.sample_interval * 1e9) / 1e3; // to the nanosecond
    record.block_asked_us = inputs.block_asked_us;
    record.block_granted_us = inputs.stream.block_duration;
    record.raw_data_mode = inputs.raw_data_mode;
    record.version = inputs.version;
    record.simulated = inputs.device.simulated();
    return record;
}
