#include "measure/analysis/stream_file_opening.h"

#include <cstring>

bool held_by_another_writer(const FileError& error) {
    return error.cause == cause_sharing_violation || error.cause == cause_lock_violation;
}

std::string file_open_failure_text(const std::string& kind, const std::string& file_name, const FileError& error) {
    if (held_by_another_writer(error)) {
        return "The " + kind + " file " + file_name +
               " is held by another measurement (or another program writing it): give this one other file names, "
               "or stop the other first.";
    }
    const std::string system_text =
        error.os_error > 0 ? std::strerror(static_cast<int>(error.os_error)) : os_error_text(error);
    return "Cannot open the " + kind + " file " + file_name + ": " + system_text + ".";
}
