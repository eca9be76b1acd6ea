#include "common/cut_line.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* cut_line_ending(int descriptor) {
    struct stat status {};
    // Only regular files: a FIFO or a device has no last byte to look at.
    if (fstat(descriptor, &status) != 0 || status.st_size <= 0 || !S_ISREG(status.st_mode)) return "";
    char last = '\n';
    if (pread(descriptor, &last, 1, status.st_size - 1) != 1) return "";
    if (last == '\n') return "";
    return last == '\r' ? "\n" : "\r\n";
}

const char* cut_line_ending(const std::string& file_name) {
    const int descriptor = open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return "";
    const char* ending = cut_line_ending(descriptor);
    close(descriptor);
    return ending;
}

bool end_cut_line(const std::string& file_name) {
    // Read and write: the last byte is read through the same descriptor.
    const int descriptor = open(file_name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return true; // missing (or not writable): the next write says so
    const std::string ending = cut_line_ending(descriptor);
    bool written = true;
    if (!ending.empty())
        written = write(descriptor, ending.data(), ending.size()) == static_cast<ssize_t>(ending.size());
    close(descriptor);
    return written;
}
