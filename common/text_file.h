#pragma once
// TextFile: a buffered text file on POSIX with the open modes of the programs'
// file layer. Text mode writes every '\n' as "\r\n" (files stay byte-identical
// to those of the Windows program) and drops the '\r' of "\r\n" when reading.
// Sharing modes are emulated with open-file-description locks: an exclusive
// holder makes a second exclusive or deny-write open of ours fail with cause 11;
// read-only opens take no lock, so readers are never blocked; a writer without
// any share mode counts as exclusive; share_deny_none takes no lock.
// Every failure raises FileError.
// Every file is opened with O_CLOEXEC.
// write_behind() hands full buffers to a writer thread of the file's own
// (WriteBehind) until it is closed; without it every write(2) happens on the
// caller's thread.

#include "common/file_error.h"
#include "common/write_behind.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace open_mode {
enum : unsigned {
    read = 0x0001,             // read only
    write = 0x0002,            // write only
    read_write = 0x0004,       // read and write
    create = 0x0008,           // create when missing (truncates unless no_truncate)
    no_truncate = 0x0010,      // with create: keep an existing file's contents
    share_exclusive = 0x0020,  // nobody else may open it for writing (OFD write lock)
    share_deny_write = 0x0040, // others may read but not write: refused while a writer of ours holds it
    share_deny_read = 0x0080,  // treated as exclusive
    share_deny_none = 0x0100,  // no lock at all
    text = 0x0200,             // "\n" <-> "\r\n"
};
}

class TextFile {
public:
    TextFile();
    // Opens at once; raises FileError on failure.
    TextFile(const std::string& file_name, unsigned modes);
    virtual ~TextFile(); // closes; errors on this path are swallowed

    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Raises FileError.
    void open(const std::string& file_name, unsigned modes);
    // Retries only sharing violations: at most max(retries,0)+1 attempts,
    // `delay_ms` between them. Raises FileError.
    void open_with_retries(const std::string& file_name, unsigned modes, int retries, int delay_ms);

    bool is_open() const { return fd_ >= 0; }
    const std::string& file_name() const { return name_; }
    int descriptor() const { return fd_; }

    // Buffered write (text mode converts "\n"). Raises FileError (cause 13 on ENOSPC).
    void write(std::string_view bytes);
    void write(const char* bytes, std::size_t length) { write(std::string_view(bytes, length)); }
    // Writes the first `length` bytes of `buffer` behind what is buffered.
    // With write-behind and `buffer` as large as its buffers (and not in text
    // mode), `buffer` itself goes to the writer and an empty one of the same
    // size comes back in it; otherwise its bytes are written as by write().
    void write_buffer(std::vector<char>& buffer, std::size_t length);
    // For a caller that builds its text in place: where `length` bytes can
    // be put straight into the write buffer, or null when they cannot (not
    // open, text mode, unread read-ahead, a kept write error, or less room
    // left in the buffer than `length`): then write() as usual. Nothing
    // counts as written until commit_room.
    char* write_room(std::size_t length) {
        if (fd_ < 0 || (modes_ & open_mode::text) || read_end_ != read_pos_ ||
            write_buffer_.size() - write_used_ < length || (behind_ && behind_failed()))
            return nullptr;
        return write_buffer_.data() + write_used_;
    }
    // The first `used` bytes at the last write_room (at most the length it
    // was given) are written, as by write(). Raises FileError.
    void commit_room(std::size_t used) {
        write_used_ += used;
        if (write_used_ == write_buffer_.size()) pass_on_buffer();
    }

    // From now until close, full buffers of `buffer_size` bytes go to a
    // writer thread of this file's own, at most `ring` of them in flight:
    // write() returns while the system copies the last one. flush, sync,
    // seek_to_end, length, position, read_line and close first wait until
    // every buffer in flight is written. The first write error is raised by
    // the next write, write_buffer, flush, sync, length, position or close,
    // and by every one after it: nothing more is written (close still
    // closes). Raises FileError (a failing write-out of what was buffered).
    void write_behind(std::size_t buffer_size, std::size_t ring = 2);
    bool writes_behind() const { return behind_ != nullptr; }
    // Writes the buffer out and moves to the end of the file.
    void seek_to_end();
    // Hands the buffer to the system. Raises FileError.
    void flush();
    // flush() then fdatasync(). Raises FileError.
    void sync();
    // Bytes in the file including what is still buffered.
    long long length();
    // The position as the caller sees it: after the last line read_line handed
    // out, or after the last byte written (buffered ones included). Raises FileError.
    long long position();
    // Reads one line (without "\n", and without "\r" before it in text mode).
    // Returns false at the end of the file when nothing was read. Raises FileError.
    bool read_line(std::string& line);
    // Flushes and closes; raises FileError when the flush or close fails (a
    // deferred ENOSPC shows there). Closed afterwards in every case. Safe to call twice.
    void close();
    // Closes without raising; for error paths and destructors.
    void abort() noexcept;

    // Opens (unless keep_open and already open), moves to the end if append,
    // writes `text`, closes unless keep_open. The modes are extra_modes plus
    // text, create, read_write and share_exclusive (plus no_truncate with append).
    // On any FileError: error_text = os_error_text(error), file closed, false.
    bool write_text(const std::string& file_name, std::string_view text, unsigned extra_modes, std::string& error_text,
                    bool append, int retries, int delay_ms, bool keep_open);

private:
    void write_raw(const char* bytes, std::size_t length);
    bool behind_failed() const; // the writer thread kept a write error
    void pass_on_buffer();      // a full buffer: written, or handed to the writer thread
    void flush_buffer();        // everything buffered or in flight reaches the system
    bool fill_read_buffer();

    void take_share_lock(unsigned modes);
    void discard_read_ahead();

    int fd_ = -1;
    unsigned modes_ = 0;
    bool write_locked_ = false; // we hold the OFD write lock: nobody of ours writes behind us
    bool at_end_ = false;       // the file position (plus the buffer) is at the end of the file
    std::string name_;
    std::vector<char> write_buffer_;
    std::size_t write_used_ = 0;
    std::unique_ptr<WriteBehind> behind_; // write-behind mode: writes the full buffers
    std::vector<char> read_buffer_;
    std::size_t read_pos_ = 0;
    std::size_t read_end_ = 0;
};

// write_text on a temporary TextFile with keep_open false.
bool write_text_file(const std::string& file_name, std::string_view text, std::string& error_text, bool append,
                     int retries, int delay_ms);
