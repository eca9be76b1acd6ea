#include "measure/analysis/stream_file_opening.h"

#include "common/processors.h"

#include <cstring>

std::unique_ptr<TextFile> open_stream_file(const std::string& file_name, std::size_t write_behind_bytes) {
    auto file = std::make_unique<TextFile>(file_name, stream_file_modes);
    // The modes keep what is already in the file, so writing must start behind it.
    file->seek_to_end();
    if (processors_to_run_on() > 1) file->write_behind(write_behind_bytes);
    return file;
}

bool held_by_another_writer(const FileError& error) {
    return error.cause == cause_sharing_violation || error.cause == cause_lock_violation;
}

std::string file_open_failure_text(const std::string& kind, const std::string& file_name, const FileError& error) {
    if (held_by_another_writer(error)) {
        return "The " + kind + " file " + file_name +
               " is held by another measurement (or another program writing it): give this one other file names, "
               "or stop the other first.";
    }
    // strerror is asked only for a positive number; for others os_error_text supplies the words.
    const std::string system_text =
        error.os_error > 0 ? std::strerror(static_cast<int>(error.os_error)) : os_error_text(error);
    return "Cannot open the " + kind + " file " + file_name + ": " + system_text + ".";
}
