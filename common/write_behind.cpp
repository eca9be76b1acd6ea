#include "common/write_behind.h"

#include <cerrno>
#include <utility>

#include <pthread.h>
#include <unistd.h>

void write_all(int fd, const char* bytes, std::size_t length, const std::string& file_name) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw file_error_from_errno(errno, file_name);
        }
        if (written == 0) throw file_error_from_errno(ENOSPC, file_name);
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

WriteBehind::WriteBehind(int fd, std::string file_name, std::size_t buffer_size, std::size_t ring)
    : fd_(fd), file_name_(std::move(file_name)), buffer_size_(buffer_size), slots_(ring > 0 ? ring : 1) {
    MEASURE_CHECK(fd >= 0 && buffer_size > 0, "write-behind has a file and buffers");
    for (Slot& slot : slots_) {
        slot.bytes.resize(buffer_size_);
    }
    thread_ = std::thread([this] { run(); });
}

WriteBehind::~WriteBehind() {
    stop();
}

void WriteBehind::hand_over(std::vector<char>& buffer, std::size_t length) {
    MEASURE_ONE_AT_A_TIME(filler_, "one thread at a time fills a file's write-behind");
    MEASURE_CHECK(buffer.size() == buffer_size_ && length <= buffer_size_,
                  "a handed-over buffer is one of the ring's size");
    raise_if_failed();
    if (length == 0) return;
    bool queued = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (in_flight_ == slots_.size()) {
            wait_or_write_oldest(lock);
        }
        if (!failed_.load(std::memory_order_relaxed)) {
            Slot& slot = slots_[(next_to_write_ + in_flight_) % slots_.size()];
            slot.bytes.swap(buffer);
            slot.length = length;
            ++in_flight_;
            queued = true;
        }
    }
    if (!queued) raise_kept_error();
    work_.notify_one();
}

void WriteBehind::drain() {
    MEASURE_ONE_AT_A_TIME(filler_, "one thread at a time fills a file's write-behind");
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (in_flight_ > 0) {
            wait_or_write_oldest(lock);
        }
    }
    raise_if_failed();
}

// The filler needs a slot written. While the writer thread writes one, the
// filler waits for it; when the writer has not taken the oldest yet (it has
// not been given a processor since it was woken: one core shared by
// several threads), the filler writes it itself instead of waiting for it.
void WriteBehind::wait_or_write_oldest(std::unique_lock<std::mutex>& lock) {
    if (writing_) {
        done_.wait(lock);
        return;
    }
    write_oldest(lock);
    work_.notify_one(); // the writer may be waiting for the slot after it
}

// Writes the oldest slot in flight outside the lock and counts it written.
// Called with the lock held, a slot in flight and nobody writing.
void WriteBehind::write_oldest(std::unique_lock<std::mutex>& lock) {
    MEASURE_CHECK(in_flight_ > 0 && !writing_, "one thread writes the oldest buffer, once");
    writing_ = true;
    const Slot& slot = slots_[next_to_write_];
    if (!failed_.load(std::memory_order_relaxed)) {
        lock.unlock();
        try {
            write_all(fd_, slot.bytes.data(), slot.length, file_name_);
            lock.lock();
        } catch (const FileError& error) {
            lock.lock();
            error_ = error;
            failed_.store(true, std::memory_order_release);
        }
    }
    next_to_write_ = (next_to_write_ + 1) % slots_.size();
    --in_flight_;
    writing_ = false;
}

void WriteBehind::raise_kept_error() const {
    FileError error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error = error_;
    }
    throw error;
}

void WriteBehind::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

// The writer thread: writes the oldest slot in flight whenever the filler
// is not writing it, and tells the filler after each. After the first error
// the slots are only counted, not written.
void WriteBehind::run() {
    pthread_setname_np(pthread_self(), "write-behind"); // for top -H and ps -L
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return (in_flight_ > 0 && !writing_) || (stopping_ && in_flight_ == 0); });
        if (in_flight_ == 0) return; // stopping, and everything is written
        write_oldest(lock);
        lock.unlock();
        done_.notify_one();
        lock.lock();
    }
}
