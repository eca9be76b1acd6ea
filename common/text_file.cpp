#include "common/text_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

constexpr unsigned share_locking_modes =
    open_mode::share_exclusive | open_mode::share_deny_write | open_mode::share_deny_read;

bool opens_for_writing(unsigned modes) {
    return (modes & (open_mode::write | open_mode::read_write)) != 0;
}

} // namespace

TextFile::TextFile() = default;

TextFile::TextFile(const std::string& file_name, unsigned modes) {
    open(file_name, modes);
}

TextFile::~TextFile() {
    abort();
}

void TextFile::open(const std::string& file_name, unsigned modes) {
    if (is_open()) close();

    int flags = O_CLOEXEC;
    if (modes & open_mode::read_write)
        flags |= O_RDWR;
    else if (modes & open_mode::write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // Truncation waits until the share lock is ours, so that a refused second
    // writer never empties the file of the first one.
    if (modes & open_mode::create) flags |= O_CREAT;

    int fd;
    do {
        fd = ::open(file_name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw file_error_from_errno(errno, file_name);

    fd_ = fd;
    name_ = file_name;
    modes_ = modes;
    write_used_ = 0;
    read_pos_ = read_end_ = 0;
    write_locked_ = false;
    at_end_ = false;
    try {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw file_error_from_errno(errno, name_);
        if (S_ISDIR(info.st_mode)) throw file_error_from_errno(EISDIR, name_);
        take_share_lock(modes);
        const bool truncate = (modes & open_mode::create) && !(modes & open_mode::no_truncate);
        if (truncate && opens_for_writing(modes) && S_ISREG(info.st_mode) && info.st_size > 0) {
            if (::ftruncate(fd_, 0) != 0) throw file_error_from_errno(errno, name_);
        }
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

// Emulates the sharing modes with an open-file-description write lock over the
// whole file. Such locks conflict between two opens even inside one process,
// and they go away with the last descriptor of the open. Read-only opens take
// no lock: readers are never blocked and never block a writer.
void TextFile::take_share_lock(unsigned modes) {
    if (!opens_for_writing(modes)) return;
    const bool no_share_mode = (modes & (share_locking_modes | open_mode::share_deny_none)) == 0;
    if (!(modes & share_locking_modes) && !no_share_mode) return; // share_deny_none

    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however long it grows
    if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
        write_locked_ = true;
        return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EACCES) {
        FileError refused;
        refused.cause = cause_sharing_violation;
        refused.os_error = error;
        refused.file_name = name_;
        throw refused;
    }
    // A file system without record locks: the file is used unshared.
    if (error == EINVAL || error == EOPNOTSUPP || error == ENOSYS) return;
    throw file_error_from_errno(error, name_);
}

void TextFile::open_with_retries(const std::string& file_name, unsigned modes, int retries, int delay_ms) {
    int left = retries > 0 ? retries : 0;
    for (;;) {
        try {
            open(file_name, modes);
            return;
        } catch (const FileError& error) {
            if (error.cause != cause_sharing_violation || left == 0) throw;
        }
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        --left;
    }
}

void TextFile::write(std::string_view bytes) {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    if (behind_) behind_->raise_if_failed();
    discard_read_ahead();
    if (!(modes_ & open_mode::text)) {
        write_raw(bytes.data(), bytes.size());
        return;
    }
    const char* rest = bytes.data();
    const char* const end = rest + bytes.size();
    while (rest < end) {
        const auto* line_feed = static_cast<const char*>(std::memchr(rest, '\n', static_cast<std::size_t>(end - rest)));
        if (line_feed == nullptr) {
            write_raw(rest, static_cast<std::size_t>(end - rest));
            return;
        }
        write_raw(rest, static_cast<std::size_t>(line_feed - rest));
        write_raw("\r\n", 2);
        rest = line_feed + 1;
    }
}

void TextFile::write_raw(const char* bytes, std::size_t length) {
    if (write_buffer_.empty()) write_buffer_.resize(behind_ ? behind_->buffer_size() : buffer_size);
    while (length > 0) {
        if (write_used_ == 0 && length >= write_buffer_.size() && !behind_) {
            write_all(fd_, bytes, length, name_); // large pieces bypass the buffer
            return;
        }
        std::size_t piece = std::min(length, write_buffer_.size() - write_used_);
        std::memcpy(write_buffer_.data() + write_used_, bytes, piece);
        write_used_ += piece;
        bytes += piece;
        length -= piece;
        if (write_used_ == write_buffer_.size()) pass_on_buffer();
    }
}

bool TextFile::behind_failed() const {
    return behind_->failed();
}

void TextFile::write_buffer(std::vector<char>& buffer, std::size_t length) {
    if (!behind_ || buffer.size() != behind_->buffer_size() || (modes_ & open_mode::text)) {
        write(buffer.data(), length);
        return;
    }
    behind_->raise_if_failed();
    discard_read_ahead();
    pass_on_buffer(); // what was buffered goes first
    behind_->hand_over(buffer, length);
}

void TextFile::write_behind(std::size_t buffer_bytes, std::size_t ring) {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    if (behind_) return;
    flush_buffer();
    write_buffer_ = std::vector<char>(); // made in the writer's size when first needed
    behind_ = std::make_unique<WriteBehind>(fd_, name_, buffer_bytes, ring);
}

// What failed to reach the file is dropped, so that a full disk does not make
// every later call fail on the same bytes again.
void TextFile::pass_on_buffer() {
    if (write_used_ == 0) return;
    const std::size_t length = write_used_;
    write_used_ = 0;
    if (behind_)
        behind_->hand_over(write_buffer_, length);
    else
        write_all(fd_, write_buffer_.data(), length, name_);
}

void TextFile::flush_buffer() {
    pass_on_buffer();
    if (behind_) behind_->drain();
}

// Puts the file position back to the first byte not yet handed out by read_line.
void TextFile::discard_read_ahead() {
    if (read_end_ > read_pos_) {
        auto unread = static_cast<off_t>(read_end_ - read_pos_);
        if (::lseek(fd_, -unread, SEEK_CUR) < 0) throw file_error_from_errno(errno, name_);
    }
    read_pos_ = read_end_ = 0;
}

void TextFile::seek_to_end() {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    // Nobody else writes while we hold the lock: after one seek we stay at the
    // end, and the buffer need not be written out for every appended text.
    if (write_locked_ && at_end_ && read_end_ == read_pos_) return;
    flush_buffer();
    discard_read_ahead();
    if (::lseek(fd_, 0, SEEK_END) < 0) throw file_error_from_errno(errno, name_);
    at_end_ = true;
}

void TextFile::flush() {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    flush_buffer();
}

void TextFile::sync() {
    flush();
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) // EINVAL: a device without sync
        throw file_error_from_errno(errno, name_);
}

long long TextFile::length() {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    if (behind_) behind_->drain();
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw file_error_from_errno(errno, name_);
    long long size = static_cast<long long>(info.st_size);
    off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0) return size + static_cast<long long>(write_used_);
    return std::max(size, static_cast<long long>(position) + static_cast<long long>(write_used_));
}

long long TextFile::position() {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    if (behind_) behind_->drain();
    off_t system_position = ::lseek(fd_, 0, SEEK_CUR);
    if (system_position < 0) throw file_error_from_errno(errno, name_);
    return static_cast<long long>(system_position) - static_cast<long long>(read_end_ - read_pos_) +
           static_cast<long long>(write_used_);
}

bool TextFile::fill_read_buffer() {
    flush_buffer();
    if (read_buffer_.empty()) read_buffer_.resize(buffer_size);
    at_end_ = false;
    ssize_t got;
    do {
        got = ::read(fd_, read_buffer_.data(), read_buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw file_error_from_errno(errno, name_);
    read_pos_ = 0;
    read_end_ = static_cast<std::size_t>(got);
    return got > 0;
}

bool TextFile::read_line(std::string& line) {
    if (!is_open()) throw file_error_from_errno(EBADF, name_);
    line.clear();
    bool got_any = false;
    for (;;) {
        if (read_pos_ == read_end_ && !fill_read_buffer()) return got_any;
        got_any = true;
        const char* begin = read_buffer_.data() + read_pos_;
        const std::size_t available = read_end_ - read_pos_;
        const auto* line_feed = static_cast<const char*>(std::memchr(begin, '\n', available));
        if (line_feed == nullptr) {
            line.append(begin, available);
            read_pos_ = read_end_;
            continue;
        }
        const auto length = static_cast<std::size_t>(line_feed - begin);
        line.append(begin, length);
        read_pos_ += length + 1;
        if ((modes_ & open_mode::text) && !line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
}

void TextFile::close() {
    if (fd_ < 0) return;
    bool failed = false;
    FileError failure;
    try {
        flush_buffer();
    } catch (const FileError& error) {
        failure = error;
        failed = true;
    }
    if (behind_) { // its thread ends before the descriptor it writes
        behind_->stop();
        behind_.reset();
    }
    // A deferred write error (a full disk over NFS, a quota) shows up here.
    // The descriptor is gone afterwards even when close reports EINTR.
    const int result = ::close(fd_);
    const int close_error = errno;
    fd_ = -1;
    write_used_ = 0;
    read_pos_ = read_end_ = 0;
    write_locked_ = false;
    at_end_ = false;
    if (!failed && result != 0 && close_error != EINTR) {
        failure = file_error_from_errno(close_error, name_);
        failed = true;
    }
    if (failed) throw failure;
}

void TextFile::abort() noexcept {
    try {
        close();
    } catch (...) {
        // close() has released the descriptor before raising.
    }
}

bool TextFile::write_text(const std::string& file_name, std::string_view text, unsigned extra_modes,
                          std::string& error_text, bool append, int retries, int delay_ms, bool keep_open) {
    unsigned modes =
        extra_modes | open_mode::text | open_mode::create | open_mode::read_write | open_mode::share_exclusive;
    if (append) modes |= open_mode::no_truncate;
    try {
        if (!keep_open || !is_open()) open_with_retries(file_name, modes, retries, delay_ms);
        if (append) seek_to_end();
        write(text);
        if (!keep_open) close();
        return true;
    } catch (const FileError& error) {
        error_text = os_error_text(error);
        abort();
        return false;
    }
}

bool write_text_file(const std::string& file_name, std::string_view text, std::string& error_text, bool append,
                     int retries, int delay_ms) {
    TextFile file;
    return file.write_text(file_name, text, 0, error_text, append, retries, delay_ms, false);
}
