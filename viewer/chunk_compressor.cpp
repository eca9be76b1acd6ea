#include "viewer/chunk_compressor.h"

#include <zlib.h>

#include <algorithm>

namespace viewer {

ChunkCompressor::ChunkCompressor(unsigned workers, int level) : level_(level) {
    for (unsigned i = 0; i < std::max(workers, 1u); ++i)
        workers_.emplace_back([this] { work(); });
}

ChunkCompressor::~ChunkCompressor() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    has_work_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool ChunkCompressor::compress(const std::vector<unsigned char>& data, std::size_t element_size, int level,
                               std::vector<unsigned char>& out) {
    // Byte k of every element together, as H5Z_FILTER_SHUFFLE does.
    const std::size_t count = element_size > 0 ? data.size() / element_size : 0;
    std::vector<unsigned char> shuffled(data.size());
    for (std::size_t b = 0; b < element_size; ++b) {
        unsigned char* to = shuffled.data() + b * count;
        const unsigned char* from = data.data() + b;
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i * element_size];
    }
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(count * element_size), data.end(),
              shuffled.begin() + static_cast<std::ptrdiff_t>(count * element_size));
    uLongf length = compressBound(static_cast<uLong>(shuffled.size()));
    out.resize(length);
    if (compress2(out.data(), &length, shuffled.data(), static_cast<uLong>(shuffled.size()), level) != Z_OK) {
        return false;
    }
    out.resize(length);
    return true;
}

void ChunkCompressor::submit(int dataset, uint64_t index, std::vector<unsigned char> data, std::size_t element_size) {
    auto job = std::make_shared<Job>();
    job->result.dataset = dataset;
    job->result.index = index;
    job->data = std::move(data);
    job->element_size = element_size;
    {
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.push_back(job);
        in_order_.push_back(job);
    }
    has_work_.notify_one();
}

std::size_t ChunkCompressor::in_flight() const {
    std::lock_guard<std::mutex> hold(lock_);
    return in_order_.size();
}

bool ChunkCompressor::take(CompressedChunk& chunk, bool wait) {
    std::unique_lock<std::mutex> hold(lock_);
    if (in_order_.empty()) return false;
    if (!in_order_.front()->done) {
        if (!wait) return false;
        has_done_.wait(hold, [this] { return in_order_.front()->done; });
    }
    chunk = std::move(in_order_.front()->result);
    in_order_.pop_front();
    return true;
}

void ChunkCompressor::work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        has_work_.wait(hold, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return; // ending
        std::shared_ptr<Job> job = waiting_.front();
        waiting_.pop_front();
        hold.unlock();
        job->result.ok = compress(job->data, job->element_size, level_, job->result.bytes);
        job->data = {};
        hold.lock();
        job->done = true;
        has_done_.notify_all();
    }
}

} // namespace viewer
