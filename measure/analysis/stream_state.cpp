#include "measure/analysis/stream_state.h"

StreamState start_stream_state(const Configuration& config, const StreamCarry& carry) {
    StreamState state;
    state.channels.resize(config.channels.size());
    for (std::size_t c = 0; c < config.channels.size(); ++c) {
        const ChannelEntry& entry = config.channels[c];
        ChannelRun& run = state.channels[c];
        if (c < carry.values.size()) run.value = carry.values[c];
        if (entry.mav_window > 0) run.mav.set_size(entry.mav_window);
        if (entry.frequency_count == frequency_count_adaptive) {
            run.frequency_mav.set_size(5);
        } else if (entry.frequency_count > 0) {
            run.frequency_mav.set_size(static_cast<uint32_t>(entry.frequency_count));
        } // 0 or a negative count is no size
        run.alarms.resize(entry.alarms.size());
        if (c < carry.alarms.size()) {
            const std::vector<AlarmRun>& kept = carry.alarms[c];
            for (std::size_t a = 0; a < run.alarms.size() && a < kept.size(); ++a) {
                run.alarms[a].last_alarm_time = kept[a].last_alarm_time;
                run.alarms[a].program_running = kept[a].program_running;
            }
        }
    }
    state.prints.resize(config.prints.size());
    return state;
}

void keep_for_next_stream(const StreamState& state, StreamCarry& carry) {
    carry.values.resize(state.channels.size());
    carry.alarms.resize(state.channels.size());
    for (std::size_t c = 0; c < state.channels.size(); ++c) {
        carry.values[c] = state.channels[c].value;
        carry.alarms[c] = state.channels[c].alarms;
    }
}
