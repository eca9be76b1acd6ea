/*
 * Runs a program as a child process with its output captured in files of a temporary folder, and
 * returns its status, output and running time. run_shell() goes through run_program(), which makes
 * a RunningProgram and calls finish() on it at once; a test that needs the program alive holds the
 * object itself. A child's status can be collected only once, so `reaped_` and `finished_` record
 * who has taken it, and no signal is sent after that.
 */
#include "tests/support/program_run.h"

#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Counts from an arbitrary start, so only differences mean something. The steady clock keeps
// deadlines right when the system time is changed.
double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Follows the shell's convention: a program ended by SIGKILL (9) gives 137. The status must be
// that of a child that has ended.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// The test's environment with `changes` put in.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // A variable that is to be changed is left out here and added below, so its name appears
        // only once.
        if (changes.count(text.substr(0, text.find('='))) == 0) variables.push_back(text);
    }
    for (const auto& [name, value] : changes)
        variables.push_back(name + "=" + value);
    return variables;
}

// The pointers lead into `texts`, which must stay alive and unchanged until exec. The null at the
// end is what exec needs to find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

std::size_t ProgramRun::times_printed(const std::string& text) const {
    std::size_t count = 0;
    // The search goes on behind each match, so matches do not overlap: "aa" is counted twice in
    // "aaaa".
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
        ++count;
    return count;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder, const RunOptions& options)
    : capture_(std::make_unique<TempFolder>("program-run")), kill_(options.kill) {
    // Everything the child needs is made here: between fork and exec it may
    // only make system calls, since other threads of the test may hold locks.
    const std::string out_name = capture_->file("stdout");
    const std::string err_name = capture_->file("stderr");
    // Without input the name stays empty and the child keeps the test's own stdin.
    const std::string in_name = options.input ? capture_->write("stdin", *options.input) : std::string();
    std::vector<std::string> argument_texts{program};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<std::string> variables = environment_with(options.environment);
    std::vector<char*> envp = pointers(variables);
    // A name without a slash is searched on the PATH of the test itself, not on one given in
    // `options.environment`.
    const bool look_up = program.find('/') == std::string::npos;

    started_ = now_s();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only the child changes its folder. _exit() leaves out the exit handlers and buffers
        // copied from the test; 126 means the preparations failed, 127 that exec did.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        const int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
        if (!in_name.empty()) {
            const int in = ::open(in_name.c_str(), O_RDONLY);
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(126);
        }
        if (look_up) {
            ::execvpe(argv[0], argv.data(), envp.data());
        } else {
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
}

RunningProgram::~RunningProgram() {
    // Once the child is collected, its number may belong to another process, so it must not be
    // signalled. Otherwise the child is killed and waited for, and no zombie stays behind.
    if (finished_ || reaped_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
}

bool RunningProgram::running() {
    if (finished_ || reaped_) return false;
    // WNOHANG gives 0 while the child runs. When it has ended, this call uses up its status, which
    // is kept for finish().
    reaped_ = ::waitpid(pid_, &wait_status_, WNOHANG) == pid_;
    return !reaped_;
}

ProgramRun RunningProgram::stop(int signal_number) {
    if (!finished_ && !reaped_) ::kill(pid_, signal_number);
    return finish();
}

ProgramRun RunningProgram::finish() {
    ProgramRun result;
    // A second call has nothing left to collect and returns an empty result.
    if (finished_) return result;
    int status = wait_status_;
    if (reaped_) {
        // Ended already; running() took its status.
    } else if (kill_) {
        // The time counts from the start of the program, not from the call of finish().
        const double deadline = started_ + kill_->after_s;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (now_s() >= deadline || (kill_->ready && kill_->ready())) {
                ::kill(pid_, kill_->signal_number);
                result.killed = true;
                // Waits without a limit, so the signal chosen has to end the program.
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    finished_ = true;
    result.seconds = now_s() - started_;
    result.status = exit_status(status);
    result.out = capture_->read("stdout");
    result.err = capture_->read("stderr");
    return result;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                       const RunOptions& options) {
    return RunningProgram(program, arguments, folder, options).finish();
}

std::set<int> zombie_children_of(pid_t parent) {
    std::set<int> zombies;
    // With the error code, a /proc that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream stat(item.path() / "stat");
        std::string line;
        // Entries that are not processes, and processes that have gone since the listing, have no
        // line to read.
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')'); // the name in brackets may hold blanks
        if (close == std::string::npos) continue;
        // In "12 (a b) Z 7" the text after the last bracket and its blank is "Z 7": the state,
        // then the parent.
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t its_parent = 0;
        rest >> state >> its_parent;
        if (its_parent == parent && state == "Z") zombies.insert(std::atoi(item.path().filename().c_str()));
    }
    return zombies;
}

ProgramRun run_shell(const std::string& command_line, const RunOptions& options, const std::string& folder) {
    return run_program("/bin/sh", {"-c", command_line}, folder, options);
}
