// row_sequence_check: checks that the rows of a raw data file and its
// moved-aside parts are exactly the simulated unit's samples, once each, in
// order. With --follow PID it checks the parts while the program PID still
// writes them (and with --delete-parts removes each part once checked, so a
// long run needs little disk), then the rest when PID has ended.
//
//   row_sequence_check --sim SPEC --channels 1,2 --interval US [--allow-gaps]
//                      [--follow PID [--delete-parts]] RAW_FILE
//
// Prints one summary line; exit status 0 when every row is in place.
#include "tests/support/row_sequence.h"

#include <signal.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: row_sequence_check --sim SPEC --channels 1,2 --interval US [--allow-gaps] "
                 "[--follow PID [--delete-parts]] RAW_FILE\n");
    return 2;
}

bool process_runs(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

int main(int argc, char** argv) {
    RowSequenceOptions options;
    std::string raw_file;
    long follow = 0;
    bool delete_parts = false;
    double interval_us = 100.0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (argument == "--sim") {
            options.sim_spec = value();
        } else if (argument == "--channels") {
            const std::string list = value();
            for (std::size_t from = 0; from < list.size();) {
                std::size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                if (comma > from) options.channels.push_back(std::atoi(list.substr(from, comma - from).c_str()));
                from = comma + 1;
            }
        } else if (argument == "--interval") {
            interval_us = std::atof(value().c_str());
        } else if (argument == "--allow-gaps") {
            options.allow_gaps = true;
        } else if (argument == "--follow") {
            follow = std::atol(value().c_str());
        } else if (argument == "--delete-parts") {
            delete_parts = true;
        } else if (!argument.empty() && argument[0] != '-' && raw_file.empty()) {
            raw_file = argument;
        } else {
            return usage();
        }
    }
    if (raw_file.empty() || options.channels.empty() || !(interval_us > 0.0)) return usage();
    options.sample_interval_s = interval_us * 1e-6;

    RowSequenceChecker checker(options);
    std::set<std::string> done;
    // A part is complete once it has its name: it was closed before the move.
    auto take_parts = [&]() {
        std::vector<std::string> parts = moved_aside_parts(raw_file);
        for (std::size_t i = 0; i < parts.size() && checker.ok(); ++i) {
            if (done.count(parts[i])) continue;
            checker.feed_file(parts[i], false);
            done.insert(parts[i]);
            if (delete_parts && checker.ok()) std::filesystem::remove(parts[i]);
        }
    };
    if (follow > 0) {
        while (process_runs(follow) && checker.ok()) {
            take_parts();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    // The program has ended: every part, then the file it was writing.
    std::vector<std::string> parts = moved_aside_parts(raw_file);
    const bool current_exists = std::filesystem::exists(raw_file);
    for (std::size_t i = 0; i < parts.size() && checker.ok(); ++i) {
        if (done.count(parts[i])) continue;
        checker.feed_file(parts[i], !current_exists && i + 1 == parts.size());
        if (delete_parts && checker.ok()) std::filesystem::remove(parts[i]);
    }
    if (current_exists && checker.ok()) checker.feed_file(raw_file, true);
    std::printf("rows %llu blocks %llu files %llu skipped %llu partial_last_line %s: %s\n",
                static_cast<unsigned long long>(checker.rows()), static_cast<unsigned long long>(checker.blocks()),
                static_cast<unsigned long long>(checker.files()), static_cast<unsigned long long>(checker.skipped()),
                checker.partial_last_line() ? "yes" : "no", checker.ok() ? "OK" : checker.error().c_str());
    return checker.ok() ? 0 : 1;
}
