/*
 * Hands out the lines of a file as views into one block buffer. Unread bytes lie between begin_
 * and end_, and scanned_ marks how far the search for a line feed has come. When none is found,
 * fill() moves the unfinished line to the front and reads more behind it, which invalidates
 * earlier views. next() and whole_lines() share this state; lines taken from a range count as read
 * once consume_to() is called.
 */
#include "kolvex/line_reader.h"

#include "common/contract.h"

#include "common/file_error.h"
#include "common/zstd_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cassert>
#include <cerrno>
#include <cstring>

// A size of 0 could never grow, since fill() enlarges the buffer by doubling.
LineReader::LineReader(std::size_t block_size) : buffer_(new char[block_size + padding]), capacity_(block_size) {
    MEASURE_CHECK(block_size > 0, "a line reader reads blocks of some size");
    std::memset(buffer_.get(), '\n', block_size + padding);
}

LineReader::~LineReader() {
    close();
}

bool LineReader::open(const std::string& file_name, int& error_number) {
    close();
    int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_number = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Stored before the descriptor is closed, because close may change errno.
        error_number = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    // attach() clears the length, the ownership and the decompressor, so these are set after it.
    attach(fd, file_name);
    owns_fd_ = true;
    length_at_open_ = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    if (is_compressed_name(file_name)) {
        uint64_t content = 0;
        if (zstd_content_size(fd, content)) length_at_open_ = content;
        zstd_ = std::make_unique<ZstdStream>(fd, file_name);
    }
    return true;
}

void LineReader::attach(int descriptor, const std::string& name) {
    close();
    fd_ = descriptor;
    owns_fd_ = false;
    name_ = name;
    length_at_open_ = 0;
    begin_ = scanned_ = end_ = 0;
    buffer_offset_ = 0;
    at_end_ = false;
}

void LineReader::close() noexcept {
    // Buffered bytes stay in place, so next() can still hand them out after a close.
    zstd_.reset();
    if (fd_ >= 0 && owns_fd_) ::close(fd_);
    fd_ = -1;
    owns_fd_ = false;
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        char* data = buffer_.get();
        if (scanned_ < end_) {
            auto* feed = static_cast<char*>(std::memchr(data + scanned_, '\n', end_ - scanned_));
            if (feed != nullptr) {
                std::size_t length = static_cast<std::size_t>(feed - (data + begin_));
                // For "ab\r\n" the length is 3 and becomes 2. The test for a length above 0 keeps
                // an empty line from looking at the byte before it.
                if (length > 0 && feed[-1] == '\r') --length;
                line = std::string_view(data + begin_, length);
                begin_ = scanned_ = static_cast<std::size_t>(feed - data) + 1;
                return true;
            }
            // Spares a line that spans several blocks a new search from its start after each
            // fill().
            scanned_ = end_;
        }
        if (at_end_ || fd_ < 0) {
            if (begin_ == end_) return false;
            line = std::string_view(data + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            return true;
        }
        fill();
    }
}

bool LineReader::whole_lines(const char*& first, const char*& last) {
    for (;;) {
        char* data = buffer_.get();
        if (begin_ < end_) {
            auto* feed = static_cast<char*>(::memrchr(data + begin_, '\n', end_ - begin_));
            if (feed != nullptr) {
                first = data + begin_;
                last = feed + 1;
                return true;
            }
        }
        if (at_end_ || fd_ < 0) return false;
        scanned_ = end_; // no line feed before it
        fill();
    }
}

void LineReader::consume_to(const char* stop) {
    assert(stop >= buffer_.get() + begin_ && stop <= buffer_.get() + end_);
    begin_ = scanned_ = static_cast<std::size_t>(stop - buffer_.get());
}

// Moves the unfinished line to the front (growing the buffer when it fills it)
// and reads the next block behind it.
void LineReader::fill() {
    // With begin_ 900 and end_ 1000, 100 bytes move to the front and buffer_offset_ grows by 900,
    // so position() stays the same.
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        buffer_offset_ += begin_;
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    // True when one unfinished line fills the whole buffer. Growing leaves room to read into, so a
    // result of 0 below means the end of the input.
    if (end_ == capacity_) {
        std::size_t bigger = capacity_ * 2;
        std::unique_ptr<char[]> grown(new char[bigger + padding]);
        std::memcpy(grown.get(), buffer_.get(), end_);
        std::memset(grown.get() + end_, '\n', bigger + padding - end_);
        buffer_ = std::move(grown);
        capacity_ = bigger;
    }
    if (zstd_) {
        std::size_t n = 0;
        try {
            n = zstd_->read(buffer_.get() + end_, capacity_ - end_);
        } catch (const ZstdStreamError&) {
            throw file_error_from_errno(EBADMSG, name_);
        }
        if (n == 0) at_end_ = true;
        end_ += n;
        // Overwrites a byte that may be left from before the move; end_ is at most capacity_, so
        // the index stays inside the allocation.
        buffer_[end_] = '\n';
        return;
    }
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (n >= 0) {
            if (n == 0) at_end_ = true;
            end_ += static_cast<std::size_t>(n);
            buffer_[end_] = '\n'; // a last line without a line feed is followed by one too
            return;
        }
        if (errno == EINTR) continue;
        throw file_error_from_errno(errno, name_);
    }
}
