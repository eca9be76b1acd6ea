#pragma once
// Reading a zstd-compressed file as the bytes it holds: front to back by
// streaming decompression, with no temporary file and memory of a few
// hundred KiB, so that the checker and the viewer read a compressed part as
// they read a plain one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A compressed file that is damaged or cut short; what() names the file.
class ZstdStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decompresses what it reads from a descriptor, which stays the caller's.
class ZstdStream {
public:
    ZstdStream(int descriptor, std::string name);
    ~ZstdStream();
    ZstdStream(const ZstdStream&) = delete;
    ZstdStream& operator=(const ZstdStream&) = delete;

    // Up to `capacity` bytes of the content; 0 at its end. Raises
    // ZstdStreamError for damaged data or a file that ends inside a frame,
    // FileError when reading fails.
    std::size_t read(char* out, std::size_t capacity);

private:
    int fd_;
    std::string name_;
    struct Context;
    std::unique_ptr<Context> context_;
    std::vector<char> input_;
    std::size_t input_pos_ = 0;
    std::size_t input_end_ = 0;
    std::size_t frame_pending_ = 0; // 0 when the last frame read is complete
    bool output_pending_ = false;   // the context may hold bytes not yet handed out
};

// The content size of a compressed file whose frames all carry it (as
// compress_part writes them), read from the frame headers alone; false
// when a frame does not say it or the file is damaged.
bool zstd_content_size(int descriptor, uint64_t& content_size);
