// The export's chunks must read back with any inflate as HDF5's deflate and
// shuffle filters would undo them (h5py uses zlib), whatever the data: a
// chunk that shrinks well, one that does not shrink at all, a length that is
// no whole number of elements.
#include "viewer/chunk_compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace viewer {
namespace {

// What the reader does: inflate, then put every element's bytes together again.
std::vector<unsigned char> unfilter(const std::vector<unsigned char>& bytes, std::size_t size, std::size_t element) {
    std::vector<unsigned char> shuffled(size);
    uLongf length = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(shuffled.data(), &length, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    EXPECT_EQ(length, size);
    std::vector<unsigned char> data(shuffled);
    const std::size_t count = size / element;
    for (std::size_t b = 0; b < element; ++b)
        for (std::size_t i = 0; i < count; ++i)
            data[i * element + b] = shuffled[b * count + i];
    return data;
}

std::vector<unsigned char> sine_samples(std::size_t count) {
    std::vector<unsigned char> data(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(std::lround(3000.0 * std::sin(static_cast<double>(i) * 0.01)));
        std::memcpy(data.data() + 2 * i, &v, 2);
    }
    return data;
}

std::vector<unsigned char> noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> data(size);
    for (unsigned char& byte : data)
        byte = static_cast<unsigned char>(random());
    return data;
}

TEST(ChunkCompressor, ChunksInflateToTheirDataAsHdf5ReadsThem) {
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        std::size_t element;
    };
    std::vector<double> times(16384);
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = 1.7e9 + static_cast<double>(i) * 1e-4;
    std::vector<unsigned char> time_bytes(times.size() * sizeof(double));
    std::memcpy(time_bytes.data(), times.data(), time_bytes.size());
    const Case cases[] = {
        {"samples", sine_samples(16384 * 4), 2},
        {"times", time_bytes, 8},
        {"noise, which does not shrink", noise(1 << 17, 1), 2},
        {"a byte beyond the last element", noise(1001, 2), 8},
        {"empty", {}, 2},
    };
    DeflateScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> out;
        ASSERT_TRUE(ChunkCompressor::compress(c.data, c.element, out, scratch));
        EXPECT_EQ(unfilter(out, c.data.size(), c.element), c.data);
    }
}

// Chunks come back in the order handed over, though several threads
// compress them and their buffers are used again; a thread of its own takes
// them back while they are handed over, and its batch ends once the last is
// taken.
TEST(ChunkCompressor, ChunksComeBackInOrder) {
    ChunkCompressor compressor(4);
    constexpr int chunks = 64;
    std::vector<std::vector<unsigned char>> handed(chunks);
    int taken = 0;
    compressor.open_batch();
    std::thread taker([&] {
        CompressedChunk chunk;
        while (compressor.next(chunk)) {
            EXPECT_TRUE(chunk.ok);
            EXPECT_EQ(chunk.index, static_cast<uint64_t>(taken));
            EXPECT_EQ(chunk.rows, static_cast<uint64_t>(taken) * 10);
            EXPECT_EQ(chunk.dataset, taken % 2);
            const std::vector<unsigned char>& data = handed[static_cast<std::size_t>(taken)];
            EXPECT_EQ(unfilter(chunk.bytes, data.size(), 2), data);
            compressor.give_back(std::move(chunk.bytes));
            ++taken;
        }
    });
    for (int k = 0; k < chunks; ++k) {
        // Noise in some, so that chunks take unequal times.
        std::vector<unsigned char> data = compressor.buffer(1 << 16);
        const std::vector<unsigned char> content =
            k % 3 == 0 ? noise(data.size(), static_cast<unsigned>(k)) : sine_samples(data.size() / 2);
        std::copy(content.begin(), content.end(), data.begin());
        handed[static_cast<std::size_t>(k)] = content; // before the taker can see the chunk
        compressor.submit(k % 2, static_cast<uint64_t>(k), static_cast<uint64_t>(k) * 10, std::move(data), 2);
        compressor.wait_for_room(8);
        EXPECT_LE(compressor.in_flight(), 8u);
    }
    compressor.close_batch();
    taker.join();
    EXPECT_EQ(taken, chunks);
    EXPECT_EQ(compressor.in_flight(), 0u);
}

} // namespace
} // namespace viewer
