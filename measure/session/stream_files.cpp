#include "measure/session/stream_files.h"

#include "common/stream_description.h"
#include "measure/analysis/analysis_context.h"
#include "measure/analysis/stream_file_opening.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

// The debug file is appended line by line, each append holding it for a
// moment: the check takes no share lock, so a debug file that two programs
// append to is no refusal.
constexpr unsigned debug_check_modes =
    open_mode::read_write | open_mode::create | open_mode::no_truncate | open_mode::share_deny_none;

// The same file under two spellings ("out.txt", "./out.txt") is one file.
std::string same_file_key(const std::string& name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(name), error);
    return error ? name : path.string();
}

// What an existing file is when it is not a regular file ("" for a regular
// or a missing one). The stream seeks in its files, reads their lengths and
// moves them aside: a FIFO or a device would stop it at its first block, and
// moving /dev/null aside would take it from every other program.
std::string non_regular_kind(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::string();
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    return "a special file";
}

} // namespace

std::vector<StreamFile> files_of_stream(const StreamRequest& request, const Configuration& config) {
    std::vector<StreamFile> files;
    if (request.raw_data_mode >= raw_data_suspicious) {
        files.push_back({"raw data", request.raw_data_filename, stream_file_modes});
        // Appended to once per stream start and move aside, held by nobody.
        files.push_back({"description", description_file_name(request.raw_data_filename), debug_check_modes});
    }
    if (request.debug_level_file > 0 && !request.debug_filename.empty()) {
        files.push_back({"debug", request.debug_filename, debug_check_modes});
    }
    for (const PrintEntry& entry : config.prints) {
        if (!entry.values_to_file.empty()) {
            files.push_back({"output", entry.filename, stream_file_modes});
        }
    }
    return files;
}

std::string check_stream_files(const std::vector<StreamFile>& files, std::vector<std::string>& created) {
    std::vector<std::string> held; // the files with a writer's share lock, as keys
    for (const StreamFile& file : files) {
        if ((file.modes & open_mode::share_deny_write) != 0) {
            const std::string kind = non_regular_kind(file.name);
            if (!kind.empty()) {
                remove_unused_files(created);
                return "Cannot open the " + file.kind + " file " + file.name + ": it is " + kind +
                       ", not a regular file. The stream does not start.";
            }
        }
        std::error_code error_code;
        const bool existed = std::filesystem::exists(file.name, error_code) || error_code;
        try {
            TextFile opened(file.name, file.modes);
            opened.close();
        } catch (const FileError& error) {
            remove_unused_files(created);
            return file_open_failure_text(file.kind, file.name, error) + " The stream does not start.";
        }
        if (!existed) created.push_back(file.name);
        if ((file.modes & open_mode::share_deny_write) == 0) continue;
        const std::string key = same_file_key(file.name);
        for (const std::string& other : held) {
            if (other == key) {
                remove_unused_files(created);
                return "The " + file.kind + " file " + file.name +
                       " is also written by another file of this measurement (a print entry or the raw data "
                       "file): only one can hold it. Give each its own file name. The stream does not start.";
            }
        }
        held.push_back(key);
    }
    return std::string();
}

void remove_unused_files(std::vector<std::string>& created) {
    for (const std::string& name : created) {
        std::error_code error;
        if (std::filesystem::is_regular_file(name, error) && std::filesystem::file_size(name, error) == 0 && !error) {
            std::filesystem::remove(name, error);
        }
    }
    created.clear();
}
