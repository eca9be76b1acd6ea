#pragma once
// TinyDisk: a tmpfs of a known size for tests that need a full disk or a
// little free space; unmounted again when the object goes. Mounting needs
// root; without it mounted() is false and why_not() says why.

#include <filesystem>
#include <string>

// A tmpfs of a known size, mounted for the test's lifetime.
class TinyDisk {
public:
    TinyDisk(const std::filesystem::path& where, const std::string& size);
    ~TinyDisk();
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    std::string path(const std::string& name) const { return (where_ / name).string(); }
    // Free bytes for a user, as the program's free-disk check sees them.
    double free_bytes() const;
    void unmount();

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string why_not_;
};

// Skips the test unless a tmpfs could be mounted.
#define REQUIRE_TINY_DISK(disk)                                                       \
    do {                                                                              \
        if (!(disk).mounted()) GTEST_SKIP() << "no tiny tmpfs: " << (disk).why_not(); \
    } while (0)
