/*
 * Collects text in one buffer and passes it to the descriptor in order, with write, put and format
 * all relying on flush to leave the buffer empty.
 */
#include "kolvex/console_output.h"

#include "common/contract.h"

#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

ConsoleOutput::ConsoleOutput(int descriptor, std::size_t buffer_size)
    : descriptor_(descriptor), size_(buffer_size), buffer_(new char[buffer_size]) {
    MEASURE_CHECK(buffer_size >= 256, "the console buffer holds a line");
}

ConsoleOutput::~ConsoleOutput() {
    flush();
}

void ConsoleOutput::write(std::string_view bytes) {
    // A text that exactly fills the free space is still copied, leaving the buffer full until the
    // next call flushes it.
    if (bytes.size() > size_ - used_) {
        flush();
        if (bytes.size() >= size_) {
            // Too big to buffer: goes out as it is, after what was buffered.
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                done += static_cast<std::size_t>(n);
            }
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void ConsoleOutput::format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    // The first vsnprintf uses up its argument list, so a second pass needs this copy.
    va_list copy;
    va_copy(copy, arguments);
    if (size_ - used_ < 512) flush();
    int length = std::vsnprintf(buffer_.get() + used_, size_ - used_, pattern, arguments);
    va_end(arguments);
    // The length leaves out the closing zero: with 512 bytes free, 511 characters fit but 512 are
    // cut and formatted again.
    if (length >= 0 && static_cast<std::size_t>(length) < size_ - used_) {
        used_ += static_cast<std::size_t>(length);
    } else if (length >= 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), pattern, copy);
        text.pop_back();
        write(text);
    }
    va_end(copy);
}

void ConsoleOutput::flush() {
    std::size_t done = 0;
    while (done < used_) {
        ssize_t n = ::write(descriptor_, buffer_.get() + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Reset even after a failed write, so callers find the whole buffer free.
    used_ = 0;
}
