#pragma once
// What every fault scenario needs: a fresh folder, the real measure binary
// run headless with extra environment (the fault-injecting shim), killed at a
// chosen moment if asked; a tiny tmpfs that is unmounted again; kolvex on a
// raw data file; and the row-sequence check of what is on disk.

#include "tests/faults/row_sequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;         // exit status, or 128 + signal
    bool killed = false;     // ended by our SIGKILL
    std::string out, err;
    double seconds = 0.0;
    bool printed(const std::string& text) const { return out.find(text) != std::string::npos; }
    std::size_t times_printed(const std::string& text) const;
};

// When to kill the program: after `after_s` seconds, or as soon as `ready`
// says so (checked every 2 ms), whichever comes first; and with which signal.
struct KillPlan {
    double after_s = 0.0;
    std::function<bool()> ready;
    int signal_number = 9;   // SIGKILL; SIGTERM or SIGINT for a stop the program handles
};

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

// The counter signal: channel 1 counts 0..29999, channel 2 counts how often
// channel 1 has wrapped, so every row tells its own sample number.
inline const std::string counter_signals = "ch1=steps(1,1,30000); ch2=steps(1,30000,30000)";

class FaultScenario : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return (folder / name).string(); }
    std::string write_file(const std::string& name, const std::string& text, bool executable = false) const;
    static std::string read_file(const std::string& name);

public:
    static std::string read_file_text(const std::string& name) { return read_file(name); }

protected:

    // measure with `arguments` in the test's folder; `environment` is added.
    ProgramRun run_measure(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment = {},
                           const std::optional<KillPlan>& kill = std::nullopt) const;
    ProgramRun run_kolvex(const std::vector<std::string>& arguments) const;

    // The environment that loads the shim with one fault.
    static std::map<std::string, std::string> inject(const std::string& op, const std::string& path_part, long at,
                                                     long times = 1, int error_number = 5,
                                                     const std::string& log = "");

    // headless arguments for a stream of the counter signals on channels 1,2.
    std::vector<std::string> counter_stream(const std::string& sim_extra, const std::string& raw_file,
                                            double duration_s, int interval_us = 100) const;
    static RowSequenceOptions counter_options(const std::string& sim_extra, int interval_us = 100);

    // The row-sequence check of raw_file and its parts, plus kolvex reading
    // each of them to its end without complaint.
    RowSequenceResult check_on_disk(const std::string& raw_file, const RowSequenceOptions& options) const;

    std::filesystem::path folder;
};

// Skips the test unless a tmpfs could be mounted.
#define REQUIRE_TINY_DISK(disk)                                                         \
    do {                                                                                \
        if (!(disk).mounted()) GTEST_SKIP() << "no tiny tmpfs: " << (disk).why_not();   \
    } while (0)
