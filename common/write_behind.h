#pragma once
// WriteBehind: writes the full buffers of one open file on a thread of its
// own, in the order they were handed over, so that the thread that fills
// them goes on with the next buffer while the system copies the last one.
//
// A small ring of buffers of one size, allocated once: the filler hands over
// a full buffer and gets an empty one back in the same call (the two are
// swapped, nothing is copied); it waits only while every buffer of the ring
// is still in flight. Memory does not grow with the bytes written. When the
// filler must wait (a full ring, a drain) and the writer thread has not taken
// the oldest buffer yet (it has not been given a processor since it was
// woken), the filler writes that buffer itself: the order stays, and the
// filler never waits for a thread that is not running.
//
// The first write error is kept. From then on nothing more is written (what
// failed to reach the file is dropped, so the file ends with the bytes
// before the failure and nothing follows behind a gap), and every later
// hand_over, drain and raise_if_failed raises that error to the filler.
//
// The file descriptor stays the owner's: the owner must not touch the file
// position or the contents while buffers are in flight (drain() first), and
// must stop() before it closes the descriptor. The filler may change hand
// (the file is opened on one thread and streamed into on another) but is
// never two threads at once: hand_over and drain check it.

#include "common/contract.h"
#include "common/file_error.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes all `length` bytes to `fd`, through short writes and interrupted
// calls. Raises FileError (cause 13 on ENOSPC, and when nothing more goes).
void write_all(int fd, const char* bytes, std::size_t length, const std::string& file_name);

class WriteBehind {
public:
    // Starts the writer thread for `fd`, with `ring` buffers of
    // `buffer_size` bytes in flight at most (both at least 1).
    WriteBehind(int fd, std::string file_name, std::size_t buffer_size, std::size_t ring = 2);
    ~WriteBehind(); // stop()
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    std::size_t buffer_size() const { return buffer_size_; }

    // Queues the first `length` bytes of `buffer` for writing and puts an
    // empty buffer of buffer_size() into `buffer` (its contents are left
    // over from earlier writes). `buffer` must have buffer_size() bytes.
    // Waits while the ring is full. Raises the kept error; the bytes are
    // dropped then.
    void hand_over(std::vector<char>& buffer, std::size_t length);
    // Waits until everything handed over is written. Raises the kept error.
    void drain();
    // Raises the kept error, if any, without waiting.
    void raise_if_failed() const {
        if (failed()) raise_kept_error();
    }
    // A write error is kept.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Writes what is in flight (unless an error came first) and ends the
    // thread. Never raises; safe to call twice.
    void stop() noexcept;

private:
    struct Slot {
        std::vector<char> bytes;
        std::size_t length = 0;
    };

    void run();
    void wait_or_write_oldest(std::unique_lock<std::mutex>& lock);
    void write_oldest(std::unique_lock<std::mutex>& lock);
    [[noreturn]] void raise_kept_error() const;

    const int fd_;
    const std::string file_name_;
    const std::size_t buffer_size_;

    // Guards everything below up to the thread: the ring's slots and
    // indices, the kept error and the stop request. A slot in flight
    // belongs to the writer thread from the moment it takes it until it
    // counts it written, under this lock; the filler touches only free ones.
    mutable std::mutex mutex_;
    std::condition_variable work_; // the writer waits here for a slot or a stop
    std::condition_variable done_; // the filler waits here for a written slot
    std::vector<Slot> slots_;
    std::size_t next_to_write_ = 0; // index of the oldest slot in flight
    std::size_t in_flight_ = 0;     // slots handed over and not yet written
    bool writing_ = false;          // the oldest slot is being written (by either thread)
    bool stopping_ = false;
    FileError error_;                 // the first write error, once failed_
    std::atomic<bool> failed_{false}; // set (release) under the lock with error_

    OneAtATime filler_;  // hand_over and drain: the thread that owns the file, checked
    std::thread thread_; // last: started when everything above is ready
};
