#pragma once
// ChunkedLines: the lines of one byte range of a file, read with pread in
// chunks of a fixed size, so that memory stays small whatever the file's
// size. A line feed ends a line and a carriage return right before it is
// dropped; a last line without a line feed is a line too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

struct RecordingPart;

class ChunkedLines {
public:
    static constexpr std::size_t padding = 16;

    // Reads [begin, end) of the open descriptor `fd`, which stays the caller's.
    ChunkedLines(int fd, uint64_t begin, uint64_t end, std::size_t chunk_size = 1 << 20);
    // Reads [begin, end) of the content of a part, plain or compressed; the
    // part must outlive the reader.
    ChunkedLines(const RecordingPart& part, uint64_t begin, uint64_t end, std::size_t chunk_size = 1 << 20);

    // The next line and the file offset of its first byte. The view is valid
    // until the next call; at least `padding` readable bytes follow it in
    // memory, the first a line feed or a carriage return. False at the end of the range. Raises
    // std::system_error when reading fails.
    bool next(std::string_view& line, uint64_t& offset);

    // File offset right after the last line handed out (after its line feed).
    uint64_t position() const { return buffer_offset_ + begin_; }

private:
    bool fill();

    int fd_;
    const RecordingPart* part_ = nullptr; // a compressed part, read instead of fd_
    uint64_t read_at_;                    // file offset of the next read
    uint64_t end_;
    std::size_t chunk_size_;
    std::vector<char> buffer_;
    uint64_t buffer_offset_; // file offset of buffer_[0]
    std::size_t begin_ = 0;  // start of the next line in buffer_
    std::size_t filled_ = 0; // bytes held in buffer_
};

} // namespace viewer
