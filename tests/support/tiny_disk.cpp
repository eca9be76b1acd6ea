/*
 * Mounts a size-limited tmpfs over a folder and takes it down through unmount(), which the
 * destructor also calls. When mounting fails, mounted_ stays false and unmount() does nothing.
 */
#include "tests/support/tiny_disk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

TinyDisk::TinyDisk(const std::filesystem::path& where, const std::string& size) : where_(where) {
    std::filesystem::create_directories(where_);
    if (geteuid() != 0) {
        why_not_ = "mounting a tmpfs needs root";
        return;
    }
    const std::string options = "size=" + size + ",mode=0777";
    if (mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TinyDisk::~TinyDisk() {
    unmount();
}

void TinyDisk::unmount() {
    if (!mounted_) return;
    // A busy mount refuses the plain call; MNT_DETACH takes it out of the tree now and frees it
    // after its last use.
    if (umount2(where_.c_str(), 0) != 0) umount2(where_.c_str(), MNT_DETACH);
    mounted_ = false;
}

double TinyDisk::free_bytes() const {
    struct statvfs info {};
    if (statvfs(where_.c_str(), &info) != 0) return -1.0;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}
