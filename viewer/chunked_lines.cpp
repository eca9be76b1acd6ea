/*
 * Cuts a byte range into lines through one buffer. next searches the buffer for a line feed; when
 * none is left, fill moves the unfinished line to the front and appends another chunk, so a line
 * longer than a chunk makes the buffer grow. buffer_offset_ advances with each move, which keeps
 * buffer_offset_ + begin_ the file offset of the next line.
 */
#include "viewer/chunked_lines.h"

#include "viewer/recording.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace viewer {

ChunkedLines::ChunkedLines(int fd, uint64_t begin, uint64_t end, std::size_t chunk_size)
    : fd_(fd), read_at_(begin), end_(end), chunk_size_(chunk_size), buffer_offset_(begin) {}

ChunkedLines::ChunkedLines(const RecordingPart& part, uint64_t begin, uint64_t end, std::size_t chunk_size)
    : ChunkedLines(part.fd, begin, end, chunk_size) {
    if (part.compressed) part_ = &part;
}

// Moves the unread rest to the front and appends the next chunk; false when
// nothing more could be read.
bool ChunkedLines::fill() {
    if (read_at_ >= end_) return false;
    std::size_t rest = filled_ - begin_;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
        buffer_offset_ += begin_;
        begin_ = 0;
        filled_ = rest;
    }
    // Room for the rest, a full chunk and the padding, so that buffer_[filled_] lies inside the
    // buffer even after a full read.
    if (buffer_.size() < rest + chunk_size_ + padding) buffer_.resize(rest + chunk_size_ + padding);
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(chunk_size_, end_ - read_at_));
    ssize_t got;
    if (part_ != nullptr) {
        got = static_cast<ssize_t>(read_part_at(*part_, buffer_.data() + filled_, want, read_at_));
    } else {
        do {
            got = ::pread(fd_, buffer_.data() + filled_, want, static_cast<off_t>(read_at_));
        } while (got < 0 && errno == EINTR);
    }
    if (got < 0) throw std::system_error(errno, std::generic_category(), "reading the recording");
    if (got == 0) {
        // With end_ lowered, later calls of fill return at once instead of reading again.
        end_ = read_at_; // the file is shorter than it was
        buffer_[filled_] = '\n';
        return false;
    }
    filled_ += static_cast<std::size_t>(got);
    read_at_ += static_cast<uint64_t>(got);
    buffer_[filled_] = '\n'; // ends a last line without a line feed for readers of 8 bytes at a time
    return true;
}

bool ChunkedLines::next(std::string_view& line, uint64_t& offset) {
    std::size_t searched = begin_;
    for (;;) {
        const char* base = buffer_.data();
        const void* feed = searched < filled_ ? std::memchr(base + searched, '\n', filled_ - searched) : nullptr;
        if (feed != nullptr) {
            std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(feed) - base);
            std::size_t length = stop - begin_;
            // The length test keeps an empty line from looking at the byte before its own start.
            if (length > 0 && base[stop - 1] == '\r') --length;
            line = std::string_view(base + begin_, length);
            offset = buffer_offset_ + begin_;
            begin_ = stop + 1;
            return true;
        }
        // Counted from begin_ because fill may move the bytes: with begin_ 900 and filled_ 1000
        // the search resumes at 100 after the move, and the bytes already searched are not
        // searched again.
        std::size_t scanned = filled_ - begin_;
        if (!fill()) {
            if (begin_ == filled_) return false;
            line = std::string_view(buffer_.data() + begin_, filled_ - begin_);
            offset = buffer_offset_ + begin_;
            begin_ = filled_;
            return true;
        }
        searched = begin_ + scanned;
    }
}

} // namespace viewer
