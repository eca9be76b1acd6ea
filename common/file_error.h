#pragma once
// The one error type of file operations and the one text every file failure
// is reported with: "OS error %i for file %s: %s".

#include <string>

// Raised by TextFile and caught at the boundary of a component.
// cause 0..14: the file error causes below; other numbers are the programs'
// own (configuration errors), and then `file_name` holds the whole message.
struct FileError {
    int cause = 0;
    long os_error = -1;    // errno, or -1 when there is none
    std::string file_name; // the file concerned, or the message text
};

// The file error causes.
enum FileErrorCause {
    cause_none = 0,
    cause_generic = 1,
    cause_file_not_found = 2,
    cause_bad_path = 3,
    cause_too_many_open_files = 4,
    cause_access_denied = 5,
    cause_invalid_file = 6,
    cause_remove_current_dir = 7,
    cause_directory_full = 8,
    cause_bad_seek = 9,
    cause_hardware = 10,
    cause_sharing_violation = 11,
    cause_lock_violation = 12,
    cause_disk_full = 13,
    cause_end_of_file = 14,
};

// The text of a cause; empty for a cause outside 0..14.
const char* file_error_cause_text(int cause);

// Maps an errno value onto a cause (table in docs/file-errors.md).
int file_error_cause_from_errno(int error_number);

// "OS error %i for file %s: %s" with the OS error, the file name and the cause text.
std::string os_error_text(const FileError& error);

// A FileError for an errno value (cause mapped as above) and a file name.
FileError file_error_from_errno(int error_number, const std::string& file_name);
