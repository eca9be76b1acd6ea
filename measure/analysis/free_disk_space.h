#pragma once
// Free disk space as the user may use it (statvfs f_bavail).

#include <string>

// True and the free bytes when the system could tell.
bool free_bytes_for_user(const std::string& path, double& bytes);
