#include "tests/support/program_run.h"

#include "tests/support/temp_folder.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) {
    const std::string out_name = folder + "/.program_stdout";
    const std::string err_name = folder + "/.program_stderr";
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    std::string program_copy = program;
    argv.push_back(program_copy.data());
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        if (!std::freopen(out_name.c_str(), "w", stdout) || !std::freopen(err_name.c_str(), "w", stderr)) ::_exit(126);
        ::execv(program_copy.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramRun result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = TempFolder::read_file(out_name);
    result.err = TempFolder::read_file(err_name);
    std::remove(out_name.c_str());
    std::remove(err_name.c_str());
    return result;
}
