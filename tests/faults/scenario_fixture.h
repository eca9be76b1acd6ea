#pragma once
// What every fault scenario needs: a fresh folder, the real measure binary
// run headless with extra environment (the fault-injecting shim), killed at
// a chosen moment if asked; a tiny tmpfs that is unmounted again; kolvex on
// a raw data file; and the row-sequence check of what is on disk.

#include "tests/support/folder_test.h"
#include "tests/support/program_run.h"
#include "tests/support/row_sequence.h"
#include "tests/support/tiny_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The counter signal: channel 1 counts 0..29999, channel 2 counts how often
// channel 1 has wrapped, so every row tells its own sample number.
inline const std::string counter_signals = "ch1=steps(1,1,30000); ch2=steps(1,30000,30000)";

class FaultScenario : public FolderTest {
protected:
    FaultScenario() : FolderTest("measure_faults") {}
    void TearDown() override;

    // Writes `text` to `name` in the test's folder and returns its full name.
    std::string write_file(const std::string& name, const std::string& text, bool executable = false) const;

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
                                                     long times = 1, int error_number = 5, const std::string& log = "");

    // headless arguments for a stream of the counter signals on channels 1,2.
    std::vector<std::string> counter_stream(const std::string& sim_extra, const std::string& raw_file,
                                            double duration_s, int interval_us = 100) const;
    static RowSequenceOptions counter_options(const std::string& sim_extra, int interval_us = 100);

    // The row-sequence check of raw_file and its parts, plus kolvex reading
    // each of them to its end without complaint.
    RowSequenceResult check_on_disk(const std::string& raw_file, const RowSequenceOptions& options) const;
};
