// Started by the alarm tests: writes its arguments, what its standard input
// is and which other descriptors it holds into the file named by its first
// argument followed by "_" and its process id (written under a temporary
// name, then renamed, so that the file appears complete).

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string text;
    for (int i = 2; i < argc; ++i)
        text += std::string("arg:") + argv[i] + "\n";
    char target[512] = {};
    const ssize_t length = readlink("/proc/self/fd/0", target, sizeof target - 1);
    text += std::string("stdin:") + (length > 0 ? target : "closed") + "\n";
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* item = readdir(fds)) {
            if (item->d_name[0] == '.') continue;
            const int fd = std::atoi(item->d_name);
            if (fd > 2 && fd != own) text += "fd:" + std::to_string(fd) + "\n";
        }
        closedir(fds);
    }
    const std::string report = std::string(argv[1]) + "_" + std::to_string(getpid());
    const std::string temporary = report + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) return 3;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return std::rename(temporary.c_str(), report.c_str()) == 0 ? 0 : 4;
}
