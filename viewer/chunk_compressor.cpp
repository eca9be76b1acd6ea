/*
 * Shuffles and deflates chunks on a pool of workers and gives them back in the order of
 * submission. Each job enters two queues: waiting_, from which any worker takes it, and in_order_,
 * whose front next waits for, so a chunk finished early stays until those before it are taken.
 * Spent input and output buffers circulate through two lists under the same lock_. A batch must be
 * open before next is called and is closed after its last submit, because next returns false only
 * for an empty queue with the batch closed.
 */
#include "viewer/chunk_compressor.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace viewer {

namespace {

constexpr int igzip_level = 1;
constexpr std::size_t igzip_level_buffer = ISAL_DEF_LVL1_DEFAULT;

// Room for a chunk that does not shrink: stored blocks cost 5 bytes a 64 KiB.
std::size_t output_room(std::size_t input) {
    // For 1 MiB the division gives 256 bytes, more than the 85 that 17 stored blocks of at most
    // 65535 bytes cost. Below 4096 bytes it gives 0, and the constant part alone has to do.
    return input + input / 4096 + 64 + ISAL_DEF_MAX_HDR_SIZE;
}

} // namespace

DeflateScratch::DeflateScratch() : level_buffer_(igzip_level_buffer) {}
DeflateScratch::~DeflateScratch() = default;

ChunkCompressor::ChunkCompressor(unsigned workers) {
    for (unsigned i = 0; i < std::max(workers, 1u); ++i)
        workers_.emplace_back([this] { work(); });
}

ChunkCompressor::~ChunkCompressor() {
    {
        // Set under lock_, so that a worker between testing its condition and falling asleep
        // cannot miss it. A worker returns only once waiting_ is empty, so jobs already submitted
        // are still compressed before the joins end.
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    has_work_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool ChunkCompressor::compress(const std::vector<unsigned char>& data, std::size_t element_size,
                               std::vector<unsigned char>& out, DeflateScratch& scratch) {
    // Half the 32-bit range, so that the output room, which is larger than the input, fits the
    // 32-bit avail_out too.
    if (data.size() > std::numeric_limits<uint32_t>::max() / 2) return false; // igzip counts in 32 bits
    // Byte k of every element together, as H5Z_FILTER_SHUFFLE does; the
    // bytes beyond the last whole element stay where they are.
    const std::size_t count = element_size > 0 ? data.size() / element_size : 0;
    std::vector<unsigned char>& shuffled = scratch.shuffled_;
    shuffled.resize(data.size());
    for (std::size_t b = 0; b < element_size; ++b) {
        // With 4-byte elements and a count of 3, byte 1 of element 2 goes from offset 1 + 2 * 4 =
        // 9 to offset 1 * 3 + 2 = 5.
        unsigned char* to = shuffled.data() + b * count;
        const unsigned char* from = data.data() + b;
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i * element_size];
    }
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(count * element_size), data.end(),
              shuffled.begin() + static_cast<std::ptrdiff_t>(count * element_size));

    out.resize(output_room(shuffled.size()));
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.level = igzip_level;
    stream.level_buf = scratch.level_buffer_.data();
    stream.level_buf_size = static_cast<uint32_t>(scratch.level_buffer_.size());
    stream.gzip_flag = IGZIP_ZLIB; // the zlib header and Adler-32 the deflate filter expects
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = shuffled.data();
    stream.avail_in = static_cast<uint32_t>(shuffled.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uint32_t>(out.size());
    if (isal_deflate_stateless(&stream) == COMP_OK) {
        out.resize(stream.total_out);
        return true;
    }
    // Not expected with the room above; zlib always finds room in its bound.
    uLongf length = compressBound(static_cast<uLong>(shuffled.size()));
    out.resize(length);
    if (compress2(out.data(), &length, shuffled.data(), static_cast<uLong>(shuffled.size()), 1) != Z_OK) return false;
    out.resize(length);
    return true;
}

void ChunkCompressor::submit(int dataset, uint64_t index, uint64_t rows, std::vector<unsigned char> data,
                             std::size_t element_size) {
    auto job = std::make_shared<Job>();
    job->result.dataset = dataset;
    job->result.index = index;
    job->result.rows = rows;
    job->data = std::move(data);
    job->element_size = element_size;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Both queues take the job under one lock, so with several submitting threads the order of
        // compressing and the order of taking back stay the same.
        waiting_.push_back(job);
        in_order_.push_back(job);
    }
    has_work_.notify_one();
}

std::vector<unsigned char> ChunkCompressor::buffer(std::size_t size) {
    std::vector<unsigned char> bytes;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!spent_inputs_.empty()) {
            bytes = std::move(spent_inputs_.back());
            spent_inputs_.pop_back();
        }
    }
    bytes.resize(size);
    return bytes;
}

void ChunkCompressor::give_back(std::vector<unsigned char> bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    spent_outputs_.push_back(std::move(bytes));
}

std::size_t ChunkCompressor::in_flight() const {
    std::lock_guard<std::mutex> hold(lock_);
    return in_order_.size();
}

void ChunkCompressor::open_batch() {
    std::lock_guard<std::mutex> hold(lock_);
    batch_closed_ = false;
}

void ChunkCompressor::close_batch() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        batch_closed_ = true;
    }
    has_done_.notify_all();
}

bool ChunkCompressor::next(CompressedChunk& chunk) {
    std::unique_lock<std::mutex> hold(lock_);
    // With jobs 1, 2 and 3 in flight and 2 done first, this goes on waiting until 1 is done. An
    // empty queue alone does not end the batch, since more chunks may still be submitted until
    // close_batch.
    has_done_.wait(hold, [this] { return in_order_.empty() ? batch_closed_ : in_order_.front()->done; });
    if (in_order_.empty()) return false;
    chunk = std::move(in_order_.front()->result);
    in_order_.pop_front();
    hold.unlock();
    has_room_.notify_all();
    return true;
}

void ChunkCompressor::wait_for_room(std::size_t most) {
    std::unique_lock<std::mutex> hold(lock_);
    // Only next shrinks in_order_, so compressing alone makes no room: another thread has to be
    // taking chunks meanwhile, or this waits for good once more than `most` are in flight.
    has_room_.wait(hold, [&] { return in_order_.size() <= most; });
}

void ChunkCompressor::work() {
    DeflateScratch scratch;
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        has_work_.wait(hold, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return; // ending
        std::shared_ptr<Job> job = waiting_.front();
        waiting_.pop_front();
        if (!spent_outputs_.empty()) {
            job->result.bytes = std::move(spent_outputs_.back());
            spent_outputs_.pop_back();
        }
        // Compressing without the lock is what lets the workers run in parallel. The job is out of
        // waiting_ and its done is still false, so neither another worker nor next touches it
        // meanwhile.
        hold.unlock();
        job->result.ok = compress(job->data, job->element_size, job->result.bytes, scratch);
        hold.lock();
        spent_inputs_.push_back(std::move(job->data));
        job->data = {};
        job->done = true;
        // The finished job need not be the front one; the waiting next tests its condition again
        // and sleeps on if it is not.
        has_done_.notify_all();
    }
}

} // namespace viewer
