#pragma once
// BlockQueue: the pool of sample blocks that carries a stream from the
// measurement thread to the analysis thread without copying. A block is
// filled in place, published by the atomic store of state 1 (release), read
// in place after the analysis thread saw state 1 (acquire), and given back by
// the store of state 2 (release), which the next take_free_block sees (acquire).

#include "common/contract.h"
#include "measure/acquisition/run_state.h"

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
//
// Its state says whose hand it is in, and every change of hand is one
// atomic store (release) that the other thread sees with a load (acquire):
//   empty  --fill (measurement thread)-->      filled   (published)
//   empty  --give_back_unfilled (measurement)-> done    (a fetch gave nothing)
//   filled --give_back (analysis thread)-->    done     (worked up)
//   done   --recycle (queue, under its lock)--> empty
// Each change checks the state it starts from, in every build. The samples
// and fields are written in the empty state by the measurement thread, which
// took the block. In the filled state the analysis thread reads them and
// writes only the room behind the last row (the previous block's last row,
// for the jump test of row 0).
class RawBlock {
public:
    RawBlock(int32_t serial, int32_t channels, int32_t capacity);
    RawBlock(const RawBlock&) = delete;
    RawBlock& operator=(const RawBlock&) = delete;
    virtual ~RawBlock() = default;

    // Measurement thread, block taken from the queue: stores times, rows and
    // running index, then publishes the block (filled).
    void fill(double start, double end, int32_t rows, int32_t index);
    // Measurement thread: a block that got no values goes back (done).
    void give_back_unfilled();
    // Analysis thread: the block is worked up; the measurement thread may reuse it (done).
    void give_back();

    int32_t get_state() const { return state_.load(std::memory_order_acquire); }

    int16_t* samples() { return samples_.get(); }
    const int16_t* samples() const { return samples_.get(); }
    int32_t serial() const { return serial_; }
    int32_t running_index() const { return running_index_; }
    int32_t channels() const { return channels_; }
    int32_t capacity() const { return capacity_; }
    int32_t buffer_capacity() const { return buffer_capacity_; } // capacity + 100
    int32_t count() const { return count_; }                     // rows of the last fill
    double start_time() const { return start_time_; }
    double end_time() const { return end_time_; }

private:
    friend class BlockQueue;
    // Empties the block (empty); n > 0 becomes the channel count. Queue only.
    void reset(int32_t n);
    // A done block back into the pool (empty). Queue only, under its lock.
    void recycle();
    void publish(int32_t from, int32_t to);

    int32_t serial_ = 0;
    int32_t running_index_ = -1;
    std::atomic<int32_t> state_{block_state::no_buffer};
    int32_t channels_ = 0;
    int32_t capacity_ = 0;
    int32_t buffer_capacity_ = 0;
    int32_t count_ = 0;
    std::unique_ptr<int16_t[]> samples_;
    double start_time_ = -1.0;
    double end_time_ = -1.0;
};

// configure modes: how many free blocks to keep before filling up.
namespace queue_mode {
constexpr int drop_all = 1;   // keep none
constexpr int keep_count = 2; // keep `count`
} // namespace queue_mode

constexpr int max_stream_channels = 10;
constexpr int32_t jump_threshold_fill = 0x7F7F7F7F; // every byte 0x7F

// The pool of one stream, for BlockQueue::configure.
struct PoolLayout {
    int channels = 0;                      // stream channels; > 0 to change
    const int32_t* channel_list = nullptr; // their numbers; null keeps the list and thresholds
    int samples_per_block = 0;             // > 0 to change
    int mode = queue_mode::keep_count;     // how many free blocks to keep
    int count = 0;                         // blocks to keep (keep_count) and to make
    int max_blocks = 0;                    // the bound of the pool; > 0 to change
};

class BlockQueue {
public:
    BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;
    virtual ~BlockQueue(); // release_all

    // Sets up the pool for a stream; returns the number of free blocks.
    // Only while no worker thread uses the queue. Blocks too small for
    // `samples` are replaced, so that every block of a stream takes a full block.
    int configure(const PoolLayout& layout);
    RawBlock* create_block();
    // Measurement thread: recycles done blocks, hands out the front free one.
    // The first thread that calls it after configure is the only one that may.
    RawBlock* take_free_block();
    // Analysis thread: the first filled block in hand-out order, or none.
    // The first thread that calls it after configure is the only one that may.
    RawBlock* next_filled_block();
    void release_all();

    // The wake-up of the analysis thread when a block is handed over, so
    // that it sleeps while the measurement thread has nothing for it (a
    // slow stream) instead of polling. The block itself passes by its state
    // as ever; this only counts the hand-overs.
    //
    // Measurement thread, after each fill: counts the hand-over and wakes
    // the analysis thread only when it sleeps in wait_for_hand_over, so a
    // stream whose blocks come while the analysis pauses pays one atomic add.
    void handed_over(const RunState& wake);
    // The hand-overs so far; the analysis thread reads it before it takes
    // the filled blocks of a cycle.
    uint64_t hand_overs() const { return hand_overs_.load(); }
    // Analysis thread: sleeps until a block was handed over after `seen`
    // was read, the run state is 90, or `milliseconds` have passed; true
    // when not for the time.
    bool wait_for_hand_over(const RunState& wake, uint64_t seen, int milliseconds);

    int free_count() const;
    int in_use_count() const;

    // Stream layout; written by configure only (no worker running), read by every thread.
    int32_t channels = 0;
    int32_t samples_per_block = 0;
    int32_t max_blocks = 0;
    std::array<int32_t, max_stream_channels> channel_list{};
    // Written by the front-end thread at any time, read by the analysis thread at each use.
    std::array<std::atomic<int32_t>, max_stream_channels> jump_thresholds{};

private:
    std::size_t block_total() const { return free_list_.size() + in_use_list_.size(); }

    // Guards free_list_ and in_use_list_ (and the layout fields while configure runs).
    mutable std::recursive_mutex queue_lock_;
    std::deque<std::unique_ptr<RawBlock>> free_list_;
    std::deque<std::unique_ptr<RawBlock>> in_use_list_;
    // Sequentially consistent, both: the producer adds to hand_overs_ and
    // then reads consumer_waiting_, the consumer sets consumer_waiting_ and
    // then reads hand_overs_, so at least one of them sees the other's
    // store (either no sleep starts or its wake-up comes).
    std::atomic<uint64_t> hand_overs_{0};
    std::atomic<bool> consumer_waiting_{false};
    // The two workers of the stream; configure frees both roles.
    ThreadRole measurement_thread_;
    ThreadRole analysis_thread_;
};
