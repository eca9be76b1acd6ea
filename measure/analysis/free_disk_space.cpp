/*
 * Multiplies the blocks open to unprivileged users by the fragment size; if statvfs fails, bytes
 * stays untouched.
 */
#include "measure/analysis/free_disk_space.h"

#include <sys/statvfs.h>

bool free_bytes_for_user(const std::string& path, double& bytes) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) {
        return false;
    }
    bytes = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    return true;
}
