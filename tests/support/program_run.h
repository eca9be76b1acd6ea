#pragma once
// Runs one of the real programs (measure, kolvex, a tool) in a folder and
// keeps what it printed. Standard output and error go to files of the run's
// own, not to pipes, so that programs the run starts (alarm programs) cannot
// hold the test up by keeping a pipe open.

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TempFolder;

struct ProgramRun {
    int status = -1;      // the exit status, or 128 + the signal that ended it
    bool killed = false;  // ended by the run's own signal (see KillPlan)
    std::string out;      // everything on standard output
    std::string err;      // everything on standard error
    double seconds = 0.0; // from the start to the end
    bool printed(const std::string& text) const { return out.find(text) != std::string::npos; }
    std::size_t times_printed(const std::string& text) const;
};

// When to kill the program: after `after_s` seconds, or as soon as `ready`
// says so (asked every 2 ms), whichever comes first; and with which signal.
struct KillPlan {
    double after_s = 0.0;
    std::function<bool()> ready;
    int signal_number = 9; // SIGKILL; SIGTERM or SIGINT for a stop the program handles
};

struct RunOptions {
    // Set for the program on top of the test's own environment (a name here replaces the test's).
    std::map<std::string, std::string> environment;
    // The program's standard input; without it, the test's own.
    std::optional<std::string> input;
    std::optional<KillPlan> kill;
};

// A program started in the background, for a test that looks at it while it
// runs. The destructor kills and reaps a program that is still running.
class RunningProgram {
public:
    // `program` is a path, or a name looked up on PATH when it has no '/'.
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                   const RunOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // False once the program has ended (it is then reaped; finish() still tells what it printed).
    bool running();
    // Waits for the end (carrying out the kill plan, if any) and returns what it printed.
    ProgramRun finish();
    // Sends `signal_number`, then finishes.
    ProgramRun stop(int signal_number);

private:
    std::unique_ptr<TempFolder> capture_; // standard input, output and error of the run
    std::optional<KillPlan> kill_;
    pid_t pid_ = -1;
    double started_ = 0.0;
    bool finished_ = false;
    bool reaped_ = false; // ended, with its wait status in wait_status_
    int wait_status_ = 0;
};

// `program` with `arguments`, started in `folder`; waits for its end.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                       const RunOptions& options = {});

// The pids of `parent`'s children that are zombies right now (ended, not reaped).
std::set<int> zombie_children_of(pid_t parent);

// `command_line` run by /bin/sh in `folder` ("": the test's working folder).
ProgramRun run_shell(const std::string& command_line, const RunOptions& options = {}, const std::string& folder = "");
