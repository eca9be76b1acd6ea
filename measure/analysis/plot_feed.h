#pragma once
// PlotFeed: a small decimated copy of a stream for the window's live plot.
// The analysis thread adds one point per block (at the block's end: the
// value and the moving average of every stream channel); the window thread
// takes the points on its timer. A single-producer single-consumer ring of
// fixed size: no lock, no allocation. When the window falls a full ring
// behind, new points are dropped; the files never depend on it.

#include "measure/acquisition/block_queue.h"
#include "measure/config/configuration.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct PlotPoint {
    double time = 0.0;   // run clock seconds of the block's last row
    int32_t n = 0;       // stream channels
    std::array<int16_t, max_stream_channels> channels{};
    std::array<float, max_stream_channels> value{};
    std::array<float, max_stream_channels> mav{};
};

class PlotFeed {
public:
    static constexpr std::size_t capacity = 1024;   // about 100 s of blocks of 100 ms

    // Producer (analysis thread). False when the point was dropped.
    bool push(const PlotPoint& point) {
        const uint64_t written = written_.load(std::memory_order_relaxed);
        if (written - taken_.load(std::memory_order_acquire) >= capacity) {
            return false;
        }
        ring_[written % capacity] = point;
        written_.store(written + 1, std::memory_order_release);
        return true;
    }

    // Producer at a block's end: the current value and MAV of each stream channel.
    void add_block_end(double time, const BlockQueue& queue, const Configuration& config) {
        PlotPoint point;
        point.time = time;
        point.n = queue.channels < max_stream_channels ? queue.channels : max_stream_channels;
        for (int k = 0; k < point.n; ++k) {
            const auto position = static_cast<std::size_t>(k);
            const int32_t channel = queue.channel_list[position];
            point.channels[position] = static_cast<int16_t>(channel);
            if (channel >= 0 && static_cast<std::size_t>(channel) < config.channels.size()) {
                const ChannelEntry& entry = config.channels[static_cast<std::size_t>(channel)];
                point.value[position] = entry.value;
                point.mav[position] = static_cast<float>(entry.mav.average());
            }
        }
        push(point);
    }

    // Consumer (window thread). False when no point is waiting.
    bool pop(PlotPoint& point) {
        const uint64_t taken = taken_.load(std::memory_order_relaxed);
        if (taken == written_.load(std::memory_order_acquire)) {
            return false;
        }
        point = ring_[taken % capacity];
        taken_.store(taken + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<PlotPoint, capacity> ring_{};
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> taken_{0};
};
