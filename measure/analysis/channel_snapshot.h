#pragma once
// ChannelSnapshot: the evaluation state of the stream channels as it was at
// the end of the last block worked up, for front ends on other threads (a
// status line, a metrics endpoint). The analysis thread publishes it once
// per block; readers copy it. The stream's own state belongs to the
// analysis thread, so nobody else may read it.

#include "measure/acquisition/block_queue.h"
#include "measure/analysis/stream_state.h"

#include <array>
#include <cstdint>
#include <mutex>

struct ChannelState {
    int32_t channel = 0; // the unit's input number
    float value = 0.0f;  // current value
    float mav = 0.0f;    // moving average
    int jump_count = 0;
    int overflow_count = 0;
    int underflow_count = 0;
};

struct ChannelStates {
    int n = 0; // stream channels
    std::array<ChannelState, max_stream_channels> channels{};
    double blocks = 0.0; // blocks worked up when taken
};

class ChannelSnapshot {
public:
    // Analysis thread, at a block's end.
    void publish(const BlockQueue& queue, const StreamState& stream, double blocks_worked_up) {
        ChannelStates states;
        states.n = queue.channels < max_stream_channels ? queue.channels : max_stream_channels;
        states.blocks = blocks_worked_up;
        for (int k = 0; k < states.n; ++k) {
            const auto position = static_cast<std::size_t>(k);
            ChannelState& state = states.channels[position];
            state.channel = queue.channel_list[position];
            if (state.channel >= 0 && static_cast<std::size_t>(state.channel) < stream.channels.size()) {
                const ChannelRun& entry = stream.channels[static_cast<std::size_t>(state.channel)];
                state.value = entry.value;
                state.mav = static_cast<float>(entry.mav.average());
                state.jump_count = entry.jump_count;
                state.overflow_count = entry.overflow_count;
                state.underflow_count = entry.underflow_count;
            }
        }
        std::lock_guard<std::mutex> guard(lock_);
        states_ = states;
    }
    // Any thread.
    ChannelStates read() const {
        std::lock_guard<std::mutex> guard(lock_);
        return states_;
    }
    // Front-end thread, before a stream's workers start.
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        states_ = ChannelStates{};
    }

private:
    mutable std::mutex lock_; // guards states_ (written once per block, read by any thread)
    ChannelStates states_;
};
