/*
 * Renames a file to a time-stamped name without ever overwriting another, and logs the outcome.
 * move_aside tries the names from aside_name one after the other through move_without_replacing,
 * until one is free or an error other than EEXIST comes back. move_aside_reported wraps it and
 * uses the caller's flag to keep a lasting failure from filling the log.
 */
#include "measure/analysis/move_aside.h"

#include "common/text_utils.h"
#include "common/zstd_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int highest_aside_counter = 99;

// One attempt at `target`: 0, or the system's error number. A part that
// was compressed meanwhile still holds its name.
int move_without_replacing(const std::string& file_name, const std::string& target) {
    // The rename guards `target` alone, so the names with these suffixes need a test of their own.
    // EEXIST makes move_aside go on to the next counter.
    for (const char* suffix : {compressed_part_suffix, unfinished_part_suffix}) {
        if (::access((target + suffix).c_str(), F_OK) == 0) return EEXIST;
    }
    if (renameat2(AT_FDCWD, file_name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (link(file_name.c_str(), target.c_str()) != 0) {
        return errno;
    }
    // The file now has two names. If the old one cannot be removed, the new one is taken back, so
    // that a failed move leaves the file as it was; errno is saved first because the second unlink
    // may change it.
    if (unlink(file_name.c_str()) != 0) {
        int error = errno;
        unlink(target.c_str());
        return error;
    }
    return 0;
}

} // namespace

std::string aside_name(const std::string& file_name, std::time_t now, int counter) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[48];
    std::size_t length = std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
    // Written over the terminating zero of the stamp, so the counter follows the seconds directly.
    if (counter > 0) std::snprintf(stamp + length, sizeof stamp - length, "_%02d", counter);
    return without_extension(file_name) + stamp + get_extension(file_name);
}

int move_aside(const std::string& file_name, std::string* moved_to, std::time_t now) {
    // Fixed once before the loop: all attempts share one stamp and differ in the counter alone,
    // from 0 to 99.
    if (now == 0) now = std::time(nullptr);
    int error = EEXIST;
    for (int counter = 0; counter <= highest_aside_counter && error == EEXIST; ++counter) {
        const std::string target = aside_name(file_name, now, counter);
        error = move_without_replacing(file_name, target);
        if (error == 0 && moved_to != nullptr) *moved_to = target;
    }
    return error;
}

std::string moved_aside_text(const char* kind, const std::string& file_name, const std::string& moved_to,
                             long long bytes) {
    std::string text = std::string(kind) + " file " + file_name + " moved aside to " + moved_to + " (" +
                       std::to_string(bytes) + " bytes)";
    // Raises an ASCII small letter only: "raw data" becomes "Raw data file ...".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

int move_aside_reported(const std::string& file_name, const char* kind, MessageLog& log, bool& reported,
                        std::string* moved_to_out, std::time_t now) {
    std::string moved_to;
    const int error = move_aside(file_name, &moved_to, now);
    if (error == 0 && moved_to_out != nullptr) *moved_to_out = moved_to;
    if (error == 0) {
        reported = false;
        struct stat status {};
        // A size that cannot be read is logged as -1; the move still counts as done.
        const long long bytes = stat(moved_to.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
        log.log_message(moved_aside_text(kind, file_name, moved_to, bytes), 1, log_target::file_and_hand_over);
    } else if (!reported) {
        reported = true;
        log.log_message("Error " + std::to_string(error) + " when moving " + kind + " file " + file_name +
                            " aside: " + std::strerror(error) + "; it grows on under its name beyond its limit",
                        1, log_target::file_and_hand_over);
    }
    return error;
}
