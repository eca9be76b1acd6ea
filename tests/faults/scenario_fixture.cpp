/*
 * Runs the real measure and kolvex programs in the test's own folder and examines what they leave
 * there. A scenario can build its environment with inject and its arguments with counter_stream,
 * pass both to run_measure, and then give the raw file and counter_options to check_on_disk. The
 * stream and the check need the same sim_extra and interval, because the expected rows are derived
 * from them again.
 */
#include "tests/faults/scenario_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>

void FaultScenario::TearDown() {
    // A tmpfs left mounted by a failed test must not keep the folder.
    std::error_code ignored;
    // With the error code overload a folder that can't be read gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        // On a plain subfolder umount2 just fails and the result is dropped, so no list of mounts
        // is needed. MNT_DETACH takes effect even while something still uses the mount.
        if (entry.is_directory(ignored)) umount2(entry.path().c_str(), MNT_DETACH);
    }
    FolderTest::TearDown();
}

std::string FaultScenario::write_file(const std::string& name, const std::string& text, bool executable) const {
    const std::string full = path(name);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // chmod and before a caller runs the file.
    std::ofstream(full, std::ios::binary) << text;
    if (executable) chmod(full.c_str(), 0755);
    return full;
}

ProgramRun FaultScenario::run_measure(const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment,
                                      const std::optional<KillPlan>& kill) const {
    return run_program(MEASURE_BINARY, arguments, folder.string(), RunOptions{environment, std::nullopt, kill});
}

ProgramRun FaultScenario::run_kolvex(const std::vector<std::string>& arguments) const {
    return run_program(KOLVEX_BINARY, arguments, folder.string());
}

std::map<std::string, std::string> FaultScenario::inject(const std::string& op, const std::string& path_part, long at,
                                                         long times, int error_number, const std::string& log) {
    std::map<std::string, std::string> environment = {
        {"LD_PRELOAD", FAULT_INJECT_LIBRARY},
        {"FAULT_INJECT_OP", op},
        {"FAULT_INJECT_PATH", path_part},
        {"FAULT_INJECT_AT", std::to_string(at)},
        {"FAULT_INJECT_TIMES", std::to_string(times)},
        {"FAULT_INJECT_ERRNO", std::to_string(error_number)},
    };
    if (!log.empty()) environment["FAULT_INJECT_LOG"] = log;
    // A sanitizer build wants its runtime first; the shim goes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0", while
    // an unset or empty variable gets no leading colon.
    environment["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return environment;
}

std::vector<std::string> FaultScenario::counter_stream(const std::string& sim_extra, const std::string& raw_file,
                                                       double duration_s, int interval_us) const {
    // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
    std::ostringstream duration;
    duration << duration_s;
    return {"--headless",
            "--driver",
            "sim",
            "--sim",
            sim_extra + "; " + counter_signals,
            "--channels",
            "1,2",
            "--interval",
            std::to_string(interval_us),
            "--raw-data",
            "2",
            "--raw-data-file",
            raw_file,
            "--duration",
            duration.str()};
}

RowSequenceOptions FaultScenario::counter_options(const std::string& sim_extra, int interval_us) {
    RowSequenceOptions options;
    options.sim_spec = sim_extra + "; " + counter_signals;
    options.channels = {1, 2};
    options.sample_interval_s = interval_us * 1e-6;
    return options;
}

// Row errors go back in the result for the caller to assert; trouble with kolvex is recorded here
// as test failures.
RowSequenceResult FaultScenario::check_on_disk(const std::string& raw_file, const RowSequenceOptions& options) const {
    RowSequenceResult result = check_row_sequence(raw_file, options);
    std::vector<std::string> files = moved_aside_parts(raw_file);
    // The raw file can be absent when its rows are all in moved-aside parts.
    if (std::filesystem::exists(raw_file)) files.push_back(raw_file);
    for (const std::string& file : files) {
        // Every line read and examined, the two counter columns with a threshold above any step.
        ProgramRun kolvex = run_kolvex({file, "j", "40000_40000", "", "0_2000000000"});
        std::string text, error;
        EXPECT_TRUE(read_part_text(file, text, error)) << file << ": " << error;
        std::size_t lines = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++lines;
        // An unfinished last line counts as well: "1\t2\r\n3\t4" has one line end, and the tail
        // makes it 2.
        if (!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") != 0) ++lines;
        char summary[64];
        // The count is padded to nine places to match kolvex's summary character for character.
        std::snprintf(summary, sizeof summary, "number of lines:\t%9zu\t", lines);
        EXPECT_EQ(kolvex.status, 0) << file << "\n" << kolvex.out << kolvex.err;
        EXPECT_TRUE(kolvex.printed(summary))
            << file << ": kolvex did not read all " << lines << " lines\n"
            << kolvex.out.substr(kolvex.out.size() > 600 ? kolvex.out.size() - 600 : 0);
        // The largest step of channel 1 is its wrap from 29999 to 0, below the threshold of 40000,
        // so a file with lines must report no jumps.
        if (lines > 0) {
            EXPECT_TRUE(kolvex.printed("jumping   lines:\t        0\t")) << file << "\n" << kolvex.out;
        }
    }
    return result;
}
