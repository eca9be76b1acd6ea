#pragma once
// ChunkCompressor: the chunks of an HDF5 export shuffled and deflated on
// worker threads, as HDF5's shuffle and deflate filters lay them out, so
// that they compress in parallel while the recording is read; the file then
// takes them as they are (H5Dwrite_chunk). Chunks come back in the order
// they were handed over.
//
// The deflate streams are made by ISA-L's igzip at its fastest level, about
// nine times as fast as zlib's fastest: standard zlib streams that every
// inflate reads (h5py, zlib's own), so the file needs no filter plugin.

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
    uint64_t rows = 0;  // the caller's count: the dataset's rows once it is in
    std::vector<unsigned char> bytes;
    bool ok = false; // false: the compressor refused it
};

// What one compressing thread keeps between chunks.
class DeflateScratch {
public:
    DeflateScratch();
    ~DeflateScratch();
    DeflateScratch(const DeflateScratch&) = delete;
    DeflateScratch& operator=(const DeflateScratch&) = delete;

private:
    friend class ChunkCompressor;
    std::vector<unsigned char> shuffled_;
    std::vector<unsigned char> level_buffer_; // igzip's hash tables
};

class ChunkCompressor {
public:
    // `workers` threads (at least one).
    explicit ChunkCompressor(unsigned workers);
    ~ChunkCompressor(); // ends the workers
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;

    // Hands over a chunk of elements of `element_size` bytes.
    void submit(int dataset, uint64_t index, uint64_t rows, std::vector<unsigned char> data, std::size_t element_size);
    // A buffer of `size` bytes for a chunk to hand over, one the compressor
    // is done with where it can (what it holds is left as it is).
    std::vector<unsigned char> buffer(std::size_t size);
    // The bytes of a chunk taken back, once written, for the next chunk.
    void give_back(std::vector<unsigned char> bytes);
    // Chunks handed over and not yet taken back.
    std::size_t in_flight() const;
    // Chunks are taken back in batches, by one thread at a time: open_batch
    // begins one; next waits for the oldest chunk not yet taken back and
    // gives it once compressed, and is false once close_batch was called and
    // every chunk handed over before was taken.
    void open_batch();
    void close_batch();
    bool next(CompressedChunk& chunk);
    // Waits until at most `most` chunks are in flight.
    void wait_for_room(std::size_t most);

    // What HDF5's filters would make of `data`: the shuffle, then a zlib
    // stream of it (the deflate filter's layout).
    static bool compress(const std::vector<unsigned char>& data, std::size_t element_size,
                         std::vector<unsigned char>& out, DeflateScratch& scratch);

private:
    struct Job {
        CompressedChunk result;
        std::vector<unsigned char> data;
        std::size_t element_size = 0;
        bool done = false; // guarded by lock_
    };
    void work();

    mutable std::mutex lock_;          // guards everything below
    std::condition_variable has_work_; // a job waits, or the end
    std::condition_variable has_done_; // a job was done, or the batch closed
    std::condition_variable has_room_; // a chunk was taken back
    std::deque<std::shared_ptr<Job>> waiting_;
    std::deque<std::shared_ptr<Job>> in_order_; // every job not taken back, oldest first
    // Buffers to use again, so that no chunk costs an allocation: chunks
    // compressed (for buffer) and compressed bytes written (for the workers).
    std::vector<std::vector<unsigned char>> spent_inputs_;
    std::vector<std::vector<unsigned char>> spent_outputs_;
    bool ending_ = false;
    bool batch_closed_ = false;
    std::vector<std::thread> workers_;
};

} // namespace viewer
