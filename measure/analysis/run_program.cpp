/*
 * Starts an external program from a command line without making the caller wait for its end. The
 * line is split into arguments, the child is spawned with clean settings, and a detached thread
 * then waits for it and clears the caller's running flag. If that thread cannot be started, the
 * child goes to a locked list that later calls poll. An atomic counter holds the children not yet
 * collected, on either path.
 */
#include "measure/analysis/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

// Raised once per successful spawn and lowered once when that child is collected, by its thread or
// by reap_leftovers.
std::atomic<int> unreaped{0};

// Children whose reaper thread could not be started; collected without
// waiting at the next start.
std::mutex& leftover_lock() { // guards leftover_children()
    static std::mutex lock;
    return lock;
}
std::vector<pid_t>& leftover_children() {
    static std::vector<pid_t> children;
    return children;
}

void reap_leftovers() {
    std::lock_guard<std::mutex> guard(leftover_lock());
    auto& children = leftover_children();
    for (std::size_t i = 0; i < children.size();) {
        int status = 0;
        const pid_t result = waitpid(children[i], &status, WNOHANG);
        // A result of 0 means the child still runs and stays listed. ECHILD means there is no such
        // child left to wait for, so its entry must go too, or it would be counted for good.
        if (result == children[i] || (result < 0 && errno == ECHILD)) {
            // The last entry fills the gap and i stays put, so the moved one is examined next: if
            // A of A, B, C has ended, the list becomes C, B and C is looked at.
            children[i] = children.back();
            children.pop_back();
            unreaped.fetch_sub(1);
        } else {
            ++i;
        }
    }
}

// Waits for one child on a thread of its own, so the analysis never waits.
void reap_later(pid_t child, ProgramRunning running) {
    try {
        // The lambda holds its own copy of the shared pointer, so the flag outlives a caller that
        // drops its own.
        std::thread([child, running] {
            int status = 0;
            // A signal can interrupt the wait before the child has ended, so EINTR waits again.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            running->store(false);
            unreaped.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // Reaped later without a thread; it counts as ended from now on, so
        // its alarm is not held back for good.
        running->store(false);
        // The child is still counted in unreaped; reap_leftovers lowers the count when it collects
        // it.
        std::lock_guard<std::mutex> guard(leftover_lock());
        leftover_children().push_back(child);
    }
}

// The spawn settings: stdin from /dev/null, no descriptor above 2, signal
// mask and dispositions of a fresh process.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (!ok_) return;
        ok_ = posix_spawnattr_init(&attributes_) == 0;
        if (!ok_) {
            posix_spawn_file_actions_destroy(&actions_);
            return;
        }
        // Blocked and ignored signals are inherited across exec, so the child gets an empty mask
        // and default handling. SIGKILL and SIGSTOP are left out because their handling cannot be
        // changed. The mask and the default set take effect only through the two flags set at the
        // end.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        ok_ = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
              posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
              posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnSetup() {
        if (ok_) {
            posix_spawnattr_destroy(&attributes_);
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    bool ok_ = false;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

// Quotes group characters but do not end an argument, and a backslash is an ordinary character.
// The line a "b c"d '' gives three arguments: a, then b cd, then an empty one. A quote left open
// runs to the end of the line.
std::vector<std::string> split_command_line(std::string_view command_line) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    char quote = '\0'; // the quote that is open, if any
    for (char c : command_line) {
        if (quote == '\0' && (c == '"' || c == '\'')) {
            quote = c;
            // Set at the opening quote so that an empty pair still yields an argument.
            in_argument = true;
        } else if (c == quote) {
            quote = '\0';
        } else if (quote == '\0' && is_white(c)) {
            if (in_argument) arguments.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before reuse.
            current.clear();
            in_argument = false;
        } else {
            current.push_back(c);
            in_argument = true;
        }
    }
    if (in_argument) arguments.push_back(std::move(current));
    return arguments;
}

unsigned run_program(const std::string& command_line) {
    ProgramRunning unused;
    return run_program(command_line, unused);
}

// Returns 0 or an error number. On failure `running` keeps what it held before; on success it is
// replaced by a new flag that turns false when the program has ended or can no longer be waited
// for by a thread.
unsigned run_program(const std::string& command_line, ProgramRunning& running) {
    reap_leftovers();
    std::vector<std::string> arguments = split_command_line(command_line);
    if (arguments.empty()) return EINVAL;
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // spawn call has returned.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ok()) return ENOMEM;
    pid_t child = 0;
    // Searches PATH when the name has no slash, and returns the error number itself instead of
    // setting errno.
    const int result = posix_spawnp(&child, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
    if (result != 0) return static_cast<unsigned>(result);
    // Counted, and the flag created, before the reaper starts: a program that ends at once would
    // otherwise be subtracted before it was added.
    unreaped.fetch_add(1);
    running = std::make_shared<std::atomic<bool>>(true);
    reap_later(child, running);
    return 0;
}

int unreaped_program_count() {
    // Collects first, so programs that have ended without a reaper thread are not counted as still
    // open.
    reap_leftovers();
    return unreaped.load();
}
