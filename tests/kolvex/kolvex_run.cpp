#include "kolvex_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KOLVEX_BINARY
#error "KOLVEX_BINARY must name the kolvex program"
#endif

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kolvex-test.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    int ignored = std::system(command.c_str());
    (void)ignored;
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const {
    struct stat info {};
    return ::lstat(file(name).c_str(), &info) == 0;
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> result;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") result.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(result.begin(), result.end());
    return result;
}

namespace {

// Reads both pipes to their ends without letting either fill up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

RunResult run_kolvex(const std::string& directory, const std::vector<std::string>& arguments) {
    return run_program(KOLVEX_BINARY, directory, arguments);
}

RunResult run_program(const std::string& program_path, const std::string& directory,
                      const std::vector<std::string>& arguments) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> argv;
    std::string program = program_path;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult result;
    drain(out_pipe[0], err_pipe[0], result.output, result.errors);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string summary_text(const Summary& s) {
    std::string text = "\n";
    char line[256];
    auto add = [&](const char* pattern, int64_t count, bool with_rate) {
        if (with_rate) {
            std::snprintf(line, sizeof line, pattern, static_cast<long long>(count),
                          static_cast<double>(count) / static_cast<double>(s.lines));
        } else {
            std::snprintf(line, sizeof line, pattern, static_cast<long long>(count));
        }
        text += line;
    };
    if (s.lines > 0) {
        add("jumping   lines:\t%9lli\t--> rate per line:\t%14.9f\r\n", s.jumps, true);
        add("extracted lines:\t%9lli\t--> rate per line:\t%14.3f\r\n", s.extracted, true);
        add("zero-crossings :\t%9lli\t--> rate per line:\t%14.3f\r\n", s.crossings, true);
        add("frequency OK ??:\t%9lli\t--> rate per line:\t%14.3f\r\n", s.out_of_range, true);
        add("periods w overf:\t%9lli\t                          \r\n", s.periods_with_overflow, false);
        text += "overflows  for each channel:\t";
        for (int64_t n : s.overflows) text += std::to_string(n) + "\t";
        text += "\r\nunderflows for each channel:\t";
        for (int64_t n : s.underflows) text += std::to_string(n) + "\t";
        text += "\r\n";
    }
    add("number of lines:\t%9lli\t", s.lines, false);
    text += std::string(30, ' ');
    return text;
}
