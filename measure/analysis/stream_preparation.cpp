#include "measure/analysis/stream_preparation.h"

#include "measure/analysis/channel_evaluation_values.h"
#include "measure/analysis/print_entries.h"

#include <cstdio>
#include <vector>

void add_default_channel_entries(Configuration& config, const int32_t* channels, int n) {
    int32_t highest = -1;
    for (int k = 0; k < n; ++k) {
        highest = channels[k] > highest ? channels[k] : highest;
    }
    const auto old_size = static_cast<int32_t>(config.channels.size());
    // Also taken for n = 0, where highest is still -1.
    if (highest < old_size) {
        return;
    }
    // With 2 entries and channels 0 and 5 the table grows to 6: entry 5 is filled in below, and
    // the gaps 2 to 4 keep their default-constructed state. Entries that existed before stay as
    // they were.
    config.channels.resize(static_cast<std::size_t>(highest) + 1);
    for (int k = 0; k < n; ++k) {
        if (channels[k] >= old_size) {
            ChannelEntry& entry = config.channels[static_cast<std::size_t>(channels[k])];
            entry.name = sensor_name(channels[k]);
            entry.unit = "counts";
            entry.type = 1;
            entry.action = 1;
        }
    }
}

std::string result_label_text(const ValueSpec& item, const Configuration& config) {
    char text[512];
    const int32_t i = channel_number_of(item.number); // truncated toward zero
    if (!item.refers_to_channel()) {
        std::snprintf(text, sizeof text, "constant %g\t", static_cast<double>(item.number));
    } else if (!in_channel_table(config.channels, i)) {
        std::snprintf(text, sizeof text, "illegal channel index %i\t", i);
    } else {
        const ChannelEntry& entry = config.channels[static_cast<std::size_t>(i)];
        // The first bit that matches decides, in the order value, moving average, frequency.
        if (item.vt_type & vt_value_bit) {
            std::snprintf(text, sizeof text, "value of %s [%s]\t", entry.name.c_str(), entry.unit.c_str());
        } else if (item.vt_type & vt_mav_bit) {
            std::snprintf(text, sizeof text, " mov.avg of %s [%s]\t", entry.name.c_str(), entry.unit.c_str());
        } else if (item.vt_type & vt_frequency_bit) {
            std::snprintf(text, sizeof text, "frequency of %s [Hz]\t", entry.name.c_str());
        } else {
            std::snprintf(text, sizeof text, "%s\t", entry.name.c_str());
        }
    }
    return text;
}

void prepare_print_entries(const Configuration& config, MessageLog& log, SessionEvents& events, bool simulated_unit) {
    int label = 1; // row 0 is the time column
    constexpr int last_label = result_rows - 1;
    for (const PrintEntry& entry : config.prints) {
        if (!entry.values_to_file.empty()) {
            write_headlines(entry, config, log, events, simulated_unit);
        }
        if (!entry.values_to_dlg.empty()) {
            events.result_label(0, "time since meas. start [sec]");
            std::size_t items = entry.values_to_dlg.size() < 9 ? entry.values_to_dlg.size() : 9;
            for (std::size_t k = 0; k < items; ++k) {
                events.result_label(label, result_label_text(entry.values_to_dlg[k], config));
                if (label < last_label) {
                    ++label;
                }
            }
        }
    }
}

namespace {

std::string average_refusal(std::size_t channel, const char* key, uint32_t size, const char* why) {
    char text[320];
    std::snprintf(text, sizeof text, "Channel %zu: %s=\"%u\" %s. The stream does not start.", channel, key, size, why);
    return text;
}

} // namespace

std::string reserve_channel_averages(const Configuration& config, StreamState& state) {
    char no_memory[160];
    for (std::size_t i = 0; i < config.channels.size() && i < state.channels.size(); ++i) {
        const ChannelEntry& entry = config.channels[i];
        ChannelRun& run = state.channels[i];
        if (entry.action == channel_action::intake_only || entry.mav_size <= 0) continue;
        struct Window {
            MovingAverage& average;
            uint32_t size;
            const char* key;
        };
        std::vector<Window> windows = {{run.mav, static_cast<uint32_t>(entry.mav_size), "MAV"}};
        if (entry.frequency_mode != frequency_mode_off) {
            // The window the stream starts with (start_stream_state).
            windows.push_back({run.frequency_mav, run.frequency_mav.capacity(), "VAL_FOR_FREQUENCY_CALC"});
        }
        for (const Window& window : windows) {
            if (window.size > static_cast<uint32_t>(max_mav_size)) {
                std::snprintf(no_memory, sizeof no_memory, "is above the largest moving average of %i values",
                              max_mav_size);
                return average_refusal(i, window.key, window.size, no_memory);
            }
            if (!window.average.reserve()) {
                std::snprintf(no_memory, sizeof no_memory,
                              "needs %.0f MB for its moving average, which are not to be had",
                              static_cast<double>(window.size) * sizeof(double) / 1e6);
                return average_refusal(i, window.key, window.size, no_memory);
            }
        }
    }
    return std::string();
}
