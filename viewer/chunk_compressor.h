#pragma once
// ChunkCompressor: the chunks of an HDF5 export shuffled and deflated on
// worker threads, byte for byte as HDF5's shuffle and deflate filters would
// do it, so that they compress in parallel while the recording is read;
// the file then takes them as they are (H5Dwrite_chunk). Chunks come back
// in the order they were handed over.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace viewer {

struct CompressedChunk {
    int dataset = 0;    // the caller's tag
    uint64_t index = 0; // the chunk's number in its dataset
    std::vector<unsigned char> bytes;
    bool ok = false; // false: zlib refused it
};

class ChunkCompressor {
public:
    // `workers` threads (at least one) at deflate level `level`.
    ChunkCompressor(unsigned workers, int level);
    ~ChunkCompressor(); // ends the workers
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;

    // Hands over a chunk of elements of `element_size` bytes.
    void submit(int dataset, uint64_t index, std::vector<unsigned char> data, std::size_t element_size);
    // Chunks handed over and not yet taken back.
    std::size_t in_flight() const;
    // The oldest chunk not yet taken back, once compressed; false when there
    // is none, or (without `wait`) it is not ready.
    bool take(CompressedChunk& chunk, bool wait);

    // What HDF5's filters make of `data`: the shuffle, then zlib's compress2.
    static bool compress(const std::vector<unsigned char>& data, std::size_t element_size, int level,
                         std::vector<unsigned char>& out);

private:
    struct Job {
        CompressedChunk result;
        std::vector<unsigned char> data;
        std::size_t element_size = 0;
        bool done = false; // guarded by lock_
    };
    void work();

    const int level_;
    mutable std::mutex lock_;          // guards everything below
    std::condition_variable has_work_; // a job waits, or the end
    std::condition_variable has_done_; // a job was done
    std::deque<std::shared_ptr<Job>> waiting_;
    std::deque<std::shared_ptr<Job>> in_order_; // every job not taken back, oldest first
    bool ending_ = false;
    std::vector<std::thread> workers_;
};

} // namespace viewer
