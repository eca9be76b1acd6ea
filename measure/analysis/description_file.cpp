#include "measure/analysis/description_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string failure_text(const char* doing, const std::string& file_name, int error) {
    return std::string("Cannot ") + doing + " the description file " + file_name + ": " + std::strerror(error);
}

// Whether the file ends inside a line (a write that a kill cut short).
bool ends_inside_line(int fd) {
    const off_t length = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    return length > 0 && ::pread(fd, &last, 1, length - 1) == 1 && last != '\n';
}

} // namespace

std::string append_stream_description(const std::string& raw_data_file, const StreamDescription& record) {
    const std::string name = description_file_name(raw_data_file);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return failure_text("open", name, errno);
    }
    std::string text = description_line(record);
    if (ends_inside_line(fd)) {
        text.insert(text.begin(), '\n');
    }
    // One write: a reader sees the whole record or none of it.
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int write_error = written < 0 ? errno : ENOSPC;
    std::string failure;
    if (written != static_cast<ssize_t>(text.size())) {
        failure = failure_text("write", name, write_error);
    } else if (::fdatasync(fd) != 0 && errno != EINVAL) {
        failure = failure_text("write", name, errno);
    }
    if (::close(fd) != 0 && failure.empty()) {
        failure = failure_text("write", name, errno);
    }
    return failure;
}

std::string follow_move_aside(const std::string& raw_data_file, const std::string& aside,
                              const StreamDescription& running, int64_t next_block) {
    const std::string name = description_file_name(raw_data_file);
    const std::string aside_name = description_file_name(aside);
    // The aside name of the raw data file was free, and so is this one: no
    // other program writes "_YYYYMMDD_HHMMSS" descriptions.
    if (::rename(name.c_str(), aside_name.c_str()) != 0 && errno != ENOENT) {
        return failure_text("move", name, errno) + " (to " + aside_name + ")";
    }
    StreamDescription continued = running;
    continued.continued = true;
    continued.first_block = next_block;
    continued.raw_data_offset = 0;
    return append_stream_description(raw_data_file, continued);
}
