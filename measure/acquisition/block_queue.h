#pragma once
// BlockQueue: the pool of sample blocks that carries a stream from the
// measurement thread to the analysis thread without copying. A block is
// filled in place, published by the atomic store of state 1 (release), read
// in place after the analysis thread saw state 1 (acquire), and given back by
// the store of state 2 (release), which the next take_free_block sees (acquire).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace block_state {
constexpr int32_t no_buffer = -1;
constexpr int32_t empty = 0;
constexpr int32_t filled = 1;
constexpr int32_t done = 2;
} // namespace block_state

// One block of interleaved samples: row j, channel position k at j * channels + k.
class RawBlock {
public:
    RawBlock(int32_t serial, int32_t channels, int32_t capacity);
    RawBlock(const RawBlock&) = delete;
    RawBlock& operator=(const RawBlock&) = delete;
    virtual ~RawBlock() = default;

    // Empties the block (state 0); n > 0 becomes the channel count.
    void reset(int32_t n);
    // Stores times, rows and running index, then publishes the block (state 1).
    void fill(double start, double end, int32_t rows, int32_t index);

    int32_t get_state() const { return state.load(std::memory_order_acquire); }
    // Release store: everything written to the block before becomes visible
    // to the thread that reads the new state.
    void set_state(int32_t value) { state.exchange(value, std::memory_order_acq_rel); }

    int32_t serial = 0;
    int32_t running_index = -1;
    std::atomic<int32_t> state{block_state::no_buffer};
    int32_t channels = 0;
    int32_t capacity = 0;
    int32_t buffer_capacity = 0;   // capacity + 100
    int32_t count = 0;             // rows of the last fill
    std::unique_ptr<int16_t[]> samples;
    double start_time = -1.0;
    double end_time = -1.0;
};

// configure modes: how many free blocks to keep before filling up.
namespace queue_mode {
constexpr int drop_all = 1;    // keep none
constexpr int keep_count = 2;  // keep `count`
} // namespace queue_mode

constexpr int max_stream_channels = 10;
constexpr int32_t jump_threshold_fill = 0x7F7F7F7F;   // every byte 0x7F

class BlockQueue {
public:
    BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;
    virtual ~BlockQueue();   // release_all

    // Sets up the pool for a stream; returns the number of free blocks.
    // Only while no worker thread uses the queue. Blocks too small for
    // `samples` are replaced, so that every block of a stream takes a full block.
    int configure(int n, const int32_t* list, int samples, int mode, int count, int max);
    RawBlock* create_block();
    // Measurement thread: recycles done blocks, hands out the front free one.
    RawBlock* take_free_block();
    // Analysis thread: the first filled block in hand-out order, or none.
    RawBlock* next_filled_block();
    void release_all();

    int free_count() const;
    int in_use_count() const;

    // Stream layout; written by configure only (no worker running), read by every thread.
    int32_t channels = 0;
    int32_t samples_per_block = 0;
    int32_t max_blocks = 0;
    std::array<int32_t, max_stream_channels> channel_list{};
    // Written by the window thread at any time, read by the analysis thread at each use.
    std::array<std::atomic<int32_t>, max_stream_channels> jump_thresholds{};

private:
    std::size_t block_total() const { return free_list_.size() + in_use_list_.size(); }

    // Guards free_list_ and in_use_list_ (and the layout fields while configure runs).
    mutable std::recursive_mutex queue_lock_;
    std::deque<std::unique_ptr<RawBlock>> free_list_;
    std::deque<std::unique_ptr<RawBlock>> in_use_list_;
};
