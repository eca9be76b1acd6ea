#pragma once
// LineReader: reads a file once, front to back, in large blocks and hands out
// its lines as views into the block buffer (no copy, no allocation per line).
// A line feed ends a line and a carriage return right before it is dropped;
// a last line without a line feed is a line too; a zero byte is an ordinary
// byte; a line may be of any length (the buffer grows to hold it).
// Reading goes on until read(2) finds no more bytes, so a file that grows
// while it is read is read to its end.

#include "common/zstd_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class LineReader {
public:
    // Readable bytes behind the data: the fused reader loads 64 bytes at a line start.
    static constexpr std::size_t padding = 72;

    explicit LineReader(std::size_t block_size = 1 << 20);
    ~LineReader(); // closes

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens read-only, without any lock, so a writer may go on appending.
    // A directory cannot be opened (EISDIR). On failure: false and the errno.
    // A name ending in ".zst" is read decompressed, as the bytes it holds
    // (damaged data raises FileError with EBADMSG).
    bool open(const std::string& file_name, int& error_number);
    // Reads from a descriptor that stays the caller's.
    void attach(int descriptor, const std::string& name);
    // Size in bytes when the file was opened (0 for pipes); of a compressed
    // file the size of its content when its frames tell it.
    uint64_t length_at_open() const { return length_at_open_; }

    // The next line; the view is valid until the next call. False at the end.
    // At least `padding` readable bytes follow the line in memory, the first
    // of them a '\r' or '\n', so readers may load 8 bytes at a time.
    // Raises FileError when reading fails.
    bool next(std::string_view& line);
    // For readers that split the lines themselves: every whole line in the
    // buffer at once, [first, last), where last is just past a line feed;
    // at least `padding` readable bytes follow it. The range is valid until
    // the next call of either kind. False when no whole line is left; at the
    // end of the file a last line without a line feed is left for next().
    // Raises FileError when reading fails.
    bool whole_lines(const char*& first, const char*& last);
    // Marks the lines before `stop` (just past a line feed in the range that
    // whole_lines gave) as consumed.
    void consume_to(const char* stop);
    // Bytes of the file consumed through the last line handed out.
    uint64_t position() const { return buffer_offset_ + begin_; }

    // Safe to call twice.
    void close() noexcept;

private:
    void fill();

    int fd_ = -1;
    std::unique_ptr<ZstdStream> zstd_; // reads fd_ when the file is compressed
    bool owns_fd_ = false;
    std::string name_;
    uint64_t length_at_open_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;      // start of the next line in the buffer
    std::size_t scanned_ = 0;    // bytes from begin_ on known to hold no line feed end before here
    std::size_t end_ = 0;        // end of the bytes read
    uint64_t buffer_offset_ = 0; // file offset of buffer_[0]
    bool at_end_ = false;
};
