#include "measure/analysis/move_aside.h"

#include "common/text_utils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

std::string aside_name(const std::string& file_name, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
    return without_extension(file_name) + stamp + get_extension(file_name);
}

int move_aside(const std::string& file_name) {
    const std::string target = aside_name(file_name, std::time(nullptr));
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
    if (unlink(file_name.c_str()) != 0) {
        int error = errno;
        unlink(target.c_str());
        return error;
    }
    return 0;
}
