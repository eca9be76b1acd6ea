/*
 * Keeps a pool of sample blocks that circulate between a measuring thread and an analysing thread.
 * A block taken from the free list moves to the in-use list and stays there while its state goes
 * from empty to filled to done; the next take_free_block() finds the done ones and returns them to
 * the free list. The lists are guarded by queue_lock_, while filling and giving back change just
 * the block's atomic state. The lock is recursive because configure() and take_free_block() call
 * create_block() while holding it.
 */
#include "measure/acquisition/block_queue.h"

#include <new>

namespace {
// Creation numbers of blocks: 1 for the first block the program makes.
std::atomic<int32_t> next_serial{1};
} // namespace

RawBlock::RawBlock(int32_t serial_number, int32_t channel_count, int32_t sample_capacity)
    : serial_(serial_number),
      channels_(channel_count),
      capacity_(sample_capacity),
      buffer_capacity_(sample_capacity + 100) {
    // Tests the requested capacity, not the enlarged one: -50 would otherwise pass as 50. A failed
    // allocation leaves samples_ null and the state is not set to empty, which create_block()
    // takes as failure.
    if (sample_capacity >= 0) {
        samples_.reset(new (std::nothrow) int16_t[static_cast<std::size_t>(buffer_capacity_)]);
    }
    if (samples_) {
        state_.store(block_state::empty, std::memory_order_release);
    }
}

// One change of hand: `from` is the state the block must be in.
void RawBlock::publish(int32_t from, int32_t to) {
    MEASURE_CHECK(state_.load(std::memory_order_relaxed) == from,
                  "a block changes hand only from the state its operation starts from");
    state_.store(to, std::memory_order_release);
}

// Sets the block to empty from whatever state it is in, without the check in publish(), because
// configure() also resets blocks that were still in use. A count of 0 or less keeps the present
// channels.
void RawBlock::reset(int32_t n) {
    if (n > 0) {
        channels_ = n;
    }
    start_time_ = -1.0;
    end_time_ = -1.0;
    running_index_ = -1;
    count_ = 0;
    state_.store(block_state::empty, std::memory_order_release);
}

void RawBlock::recycle() {
    publish(block_state::done, block_state::empty);
}

void RawBlock::fill(double start, double end, int32_t rows, int32_t index) {
    // The capacity counts samples over all channels: with 10000 samples and 3 channels, 3333 rows
    // fit and 3334 do not. The product is formed in 64 bits so that it cannot overflow.
    MEASURE_CHECK(rows >= 0 && static_cast<int64_t>(rows) * channels_ <= capacity_, "a fill fits the block");
    start_time_ = start;
    end_time_ = end;
    count_ = rows;
    running_index_ = index;
    publish(block_state::empty, block_state::filled); // last: publishes samples and fields
}

// Lets a taken block go back without data: as done, it is skipped by next_filled_block() and
// collected by the next take_free_block().
void RawBlock::give_back_unfilled() {
    publish(block_state::empty, block_state::done);
}

void RawBlock::give_back() {
    publish(block_state::filled, block_state::done);
}

BlockQueue::BlockQueue() {
    for (auto& threshold : jump_thresholds) {
        threshold.store(0, std::memory_order_relaxed);
    }
}

BlockQueue::~BlockQueue() {
    release_all();
}

RawBlock* BlockQueue::create_block() {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    if (block_total() >= static_cast<std::size_t>(max_blocks > 0 ? max_blocks : 0)) {
        return nullptr;
    }
    auto block = std::make_unique<RawBlock>(next_serial.load(), channels, samples_per_block);
    if (block->get_state() != block_state::empty) {
        return nullptr; // no buffer
    }
    // The number is drawn once the buffer exists, so a failed allocation uses none up. It replaces
    // the one passed to the constructor, which another queue may have drawn meanwhile.
    block->serial_ = next_serial.fetch_add(1);
    free_list_.push_back(std::move(block));
    return free_list_.back().get();
}

// Blocks in use are taken back whatever their state and may be destroyed here, so neither thread
// may still work with a block pointer it got earlier. Returns the number of free blocks, which is
// below the requested count when create_block() fails.
int BlockQueue::configure(const PoolLayout& layout) {
    const int n = layout.channels;
    const int32_t* list = layout.channel_list;
    const int samples = layout.samples_per_block;
    const int mode = layout.mode;
    const int count = layout.count;
    const int max = layout.max_blocks;
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    // Both roles are released so that other threads can take them up after a new setup.
    measurement_thread_.release();
    analysis_thread_.release();
    if (n > 0) {
        channels = n;
    }
    if (samples > 0) {
        samples_per_block = samples;
    }
    if (max > 0) {
        max_blocks = max;
    }
    // Without a list, or with more channels than max_stream_channels, the channel list and the
    // jump thresholds keep their values.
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
        std::erase_if(free_list_,
                      [this](const std::unique_ptr<RawBlock>& block) { return block->capacity_ < samples_per_block; });
    }
    // With 10 free blocks and a count of 4, keep_count drops 6 from the front, while drop_all
    // drops all 10 and the loop below makes 4 new ones.
    std::size_t keep = mode == queue_mode::drop_all     ? 0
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
    MEASURE_CHECK(measurement_thread_.is_mine(), "one thread of a stream takes free blocks");
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    for (auto it = in_use_list_.begin(); it != in_use_list_.end();) {
        if ((*it)->get_state() == block_state::done) {
            (*it)->recycle();
            free_list_.push_back(std::move(*it));
            it = in_use_list_.erase(it);
        } else {
            ++it;
        }
    }
    if (free_list_.empty()) {
        // The result is not needed, because a new block is put on the free list. If the pool is at
        // its bound or memory is short, the list stays empty and the caller gets null.
        create_block();
        if (free_list_.empty()) {
            return nullptr;
        }
    }
    // Appending keeps the in-use list in the order of taking, which next_filled_block() relies on
    // to return the filled block taken earliest.
    in_use_list_.push_back(std::move(free_list_.front()));
    free_list_.pop_front();
    return in_use_list_.back().get();
}

// The block stays in the list and its state is unchanged, so further calls return the same block
// until it is given back.
RawBlock* BlockQueue::next_filled_block() {
    MEASURE_CHECK(analysis_thread_.is_mine(), "one thread of a stream takes filled blocks");
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    for (auto& block : in_use_list_) {
        if (block->get_state() == block_state::filled) {
            return block.get();
        }
    }
    return nullptr;
}

void BlockQueue::handed_over(const RunState& wake) {
    MEASURE_CHECK(measurement_thread_.is_mine(), "one thread of a stream takes free blocks");
    // The count is raised before the flag is read, while the waiter sets the flag before reading
    // the count. In this sequentially consistent order at least one side sees the other's change,
    // so a hand-over is not missed.
    hand_overs_.fetch_add(1);
    if (consumer_waiting_.load()) {
        wake.wake_waiters();
    }
}

// `seen` should be a count read before the caller looked for a filled block; a hand-over made in
// between then already satisfies the condition.
bool BlockQueue::wait_for_hand_over(const RunState& wake, uint64_t seen, int milliseconds) {
    MEASURE_CHECK(analysis_thread_.is_mine(), "one thread of a stream takes filled blocks");
    consumer_waiting_.store(true);
    const bool woken = wake.wait_for_stop_or(std::chrono::milliseconds(milliseconds),
                                             [this, seen] { return hand_overs_.load() != seen; });
    // Relaxed is enough here, since a producer that still reads true merely makes a needless
    // wake-up.
    consumer_waiting_.store(false, std::memory_order_relaxed);
    return woken;
}

void BlockQueue::release_all() {
    // The null list leaves the channel list and thresholds alone, and drop_all keeps none of the
    // existing blocks.
    configure({1, nullptr, 10000, queue_mode::drop_all, 0, 100});
}

int BlockQueue::free_count() const {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    return static_cast<int>(free_list_.size());
}

int BlockQueue::in_use_count() const {
    std::lock_guard<std::recursive_mutex> guard(queue_lock_);
    return static_cast<int>(in_use_list_.size());
}
