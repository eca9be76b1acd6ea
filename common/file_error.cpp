/*
 * Turns errno values into the file error causes and builds the text that reports a failure.
 * file_error_from_errno fills a FileError from an errno value and a file name, and os_error_text
 * later renders it, looking up the cause in a table indexed by cause number. The order of that
 * table must therefore follow FileErrorCause. The global errno is not read here: the caller passes
 * the value in.
 */
#include "common/file_error.h"

#include <cerrno>

namespace {

// The cause texts, byte for byte as the programs have always shown them.
const char* const cause_texts[] = {
    "No error occurred.",
    " An unspecified error occurred.",
    " The file could not be located.",
    " All or part of the path is invalid.",
    " The permitted number of open files was exceeded.",
    " The file could not be accessed.",
    " There was an attempt to use an invalid file handle.",
    " The current working directory cannot be removed.",
    " There are no more directory entries.",
    " There was an error trying to set the file pointer.",
    " There was a hardware error.",
    " SHARE.EXE was not loaded, or a shared region was locked.",
    " There was an attempt to lock a region that was already locked.",
    " The disk is full.",
    " The end of file was reached. ",
};

// Taken from the table itself, so the range check follows it: 15 texts allow causes 0 to 14.
constexpr int cause_count = static_cast<int>(sizeof cause_texts / sizeof cause_texts[0]);

} // namespace

const char* file_error_cause_text(int cause) {
    if (cause < 0 || cause >= cause_count) return "";
    return cause_texts[cause];
}

int file_error_cause_from_errno(int error_number) {
    // Keep in step with docs/file-errors.md.
    switch (error_number) {
    case 0:
        return cause_none;
    case ENOENT:
        return cause_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return cause_bad_path;
    case EMFILE:
    case ENFILE:
        return cause_too_many_open_files;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return cause_access_denied;
    case EBADF:
        return cause_invalid_file;
    case EBUSY:
        return cause_remove_current_dir;
    case ESPIPE:
        return cause_bad_seek;
    case EIO:
        return cause_hardware;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ; where they are equal, as on Linux, a second case
    // label with the same value would be an error.
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
        return cause_sharing_violation;
    case EDEADLK:
    case ENOLCK:
        return cause_lock_violation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return cause_disk_full;
    // The number itself is not lost: file_error_from_errno keeps it in os_error.
    default:
        return cause_generic;
    }
}

std::string os_error_text(const FileError& error) {
    std::string text = "OS error ";
    text += std::to_string(error.os_error);
    text += " for file ";
    text += error.file_name;
    text += ": ";
    text += file_error_cause_text(error.cause);
    return text;
}

FileError file_error_from_errno(int error_number, const std::string& file_name) {
    FileError error;
    error.cause = file_error_cause_from_errno(error_number);
    error.os_error = error_number;
    error.file_name = file_name;
    return error;
}
