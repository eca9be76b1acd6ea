#pragma once
// ConsoleOutput: the checker's standard output. Everything the checker prints
// goes through one large buffer that is handed to write(2) only when it is full
// or when a flush is due (progress line, usage text, frequency records), so a
// run that prints a line per input line still makes few system calls.
// Texts are written byte for byte: no line-end conversion, zero bytes kept.

#include <cstddef>
#include <memory>
#include <string_view>

class ConsoleOutput {
public:
    // Writes to `descriptor` (not owned, never closed).
    explicit ConsoleOutput(int descriptor, std::size_t buffer_size = 1 << 16);
    ~ConsoleOutput(); // flushes

    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    void write(std::string_view bytes);
    void write(const char* bytes, std::size_t length) { write(std::string_view(bytes, length)); }
    void put(char c) {
        if (used_ == size_) flush();
        buffer_[used_++] = c;
    }
    // printf-style text of any length.
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
    // Hands the buffer to the system. Write errors (a closed pipe, a full
    // disk behind a redirection) drop the text: the console is best effort.
    void flush();

private:
    int descriptor_;
    std::size_t size_;
    std::size_t used_ = 0;
    std::unique_ptr<char[]> buffer_;
};
