#include "measure/acquisition/block_queue.h"

#include <cassert>
#include <new>

namespace {
// Creation numbers of blocks: 1 for the first block the program makes.
std::atomic<int32_t> next_serial{1};
} // namespace

RawBlock::RawBlock(int32_t serial_number, int32_t channel_count, int32_t sample_capacity)
    : serial(serial_number), channels(channel_count), capacity(sample_capacity),
      buffer_capacity(sample_capacity + 100) {
    if (sample_capacity >= 0) {
        samples.reset(new (std::nothrow) int16_t[static_cast<std::size_t>(buffer_capacity)]);
    }
    if (samples) {
        state.exchange(block_state::empty, std::memory_order_acq_rel);
    }
}

void RawBlock::reset(int32_t n) {
    if (n > 0) {
        channels = n;
    }
    start_time = -1.0;
    end_time = -1.0;
    running_index = -1;
    count = 0;
    set_state(block_state::empty);
}

void RawBlock::fill(double start, double end, int32_t rows, int32_t index) {
    assert(rows >= 0 && static_cast<int64_t>(rows) * channels <= capacity);
    start_time = start;
    end_time = end;
    count = rows;
    running_index = index;
    set_state(block_state::filled);   // last: publishes samples and fields
}

BlockQueue::BlockQueue() {
    for (auto& threshold : jump_thresholds) {
        threshold.store(0, std::memory_order_relaxed);
    }
}

BlockQueue::~BlockQueue() { release_all(); }

RawBlock* BlockQueue::create_block() {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    if (block_total() >= static_cast<std::size_t>(max_blocks > 0 ? max_blocks : 0)) {
        return nullptr;
    }
    auto block = std::make_unique<RawBlock>(next_serial.load(), channels, samples_per_block);
    if (block->get_state() != block_state::empty) {
        return nullptr;   // no buffer
    }
    block->serial = next_serial.fetch_add(1);
    free_list_.push_back(std::move(block));
    return free_list_.back().get();
}

int BlockQueue::configure(int n, const int32_t* list, int samples, int mode, int count, int max) {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    if (n > 0) {
        channels = n;
    }
    if (samples > 0) {
        samples_per_block = samples;
    }
    if (max > 0) {
        max_blocks = max;
    }
    if (list != nullptr && n <= max_stream_channels) {
        channel_list.fill(0);
        for (auto& threshold : jump_thresholds) {
            threshold.store(jump_threshold_fill, std::memory_order_relaxed);
        }
        for (int k = 0; k < n; ++k) {
            channel_list[static_cast<std::size_t>(k)] = list[k];
        }
    }
    while (!in_use_list_.empty()) {
        free_list_.push_back(std::move(in_use_list_.front()));
        in_use_list_.pop_front();
    }
    // A block smaller than the stream's block would cut every fetch short and
    // let the pool run dry long before its bound; such blocks are made anew.
    if (mode != queue_mode::drop_all) {
        std::erase_if(free_list_, [this](const std::unique_ptr<RawBlock>& block) {
            return block->capacity < samples_per_block;
        });
    }
    std::size_t keep = mode == queue_mode::drop_all ? 0
                       : mode == queue_mode::keep_count ? static_cast<std::size_t>(count > 0 ? count : 0)
                                                        : static_cast<std::size_t>(max > 0 ? max : 0);
    while (free_list_.size() > keep) {
        free_list_.pop_front();
    }
    for (auto& block : free_list_) {
        block->reset(channels);
    }
    while (free_list_.size() < static_cast<std::size_t>(count > 0 ? count : 0)) {
        if (create_block() == nullptr) {
            break;
        }
    }
    return static_cast<int>(free_list_.size());
}

RawBlock* BlockQueue::take_free_block() {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    for (auto it = in_use_list_.begin(); it != in_use_list_.end();) {
        if ((*it)->get_state() == block_state::done) {
            free_list_.push_back(std::move(*it));
            it = in_use_list_.erase(it);
        } else {
            ++it;
        }
    }
    if (free_list_.empty()) {
        create_block();
        if (free_list_.empty()) {
            return nullptr;
        }
    }
    in_use_list_.push_back(std::move(free_list_.front()));
    free_list_.pop_front();
    return in_use_list_.back().get();
}

RawBlock* BlockQueue::next_filled_block() {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    for (auto& block : in_use_list_) {
        if (block->get_state() == block_state::filled) {
            return block.get();
        }
    }
    return nullptr;
}

void BlockQueue::release_all() { configure(1, nullptr, 10000, queue_mode::drop_all, 0, 100); }

int BlockQueue::free_count() const {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    return static_cast<int>(free_list_.size());
}

int BlockQueue::in_use_count() const {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    return static_cast<int>(in_use_list_.size());
}
