#pragma once
// Runs one of the real programs (measure, kolvex) in a folder and keeps what
// it printed. Standard output and error go to files in that folder, so that
// programs the run starts (alarm programs) cannot hold the test up.

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;      // the exit status, or 128 + the signal that ended it
    std::string out;      // everything on standard output
    std::string err;      // everything on standard error
    bool printed(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// `program` with `arguments`, started in `folder`; waits for its end.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder);
