#include "measure/analysis/output_files.h"

#include "common/cut_line.h"
#include "common/text_file.h"
#include "measure/analysis/move_aside.h"
#include "measure/analysis/print_entries.h"
#include "measure/analysis/stream_file_opening.h"

#include <cstdio>
#include <string>

namespace {

constexpr int output_file_already_open = -9876;
constexpr std::size_t longest_error_description = 250;

} // namespace

void report_output_write_error(AnalysisContext& context, const PrintEntry& entry, const FileError& error) {
    const std::string description = os_error_text(error);
    std::string text(96 + entry.filename.size() + description.size(), '\0');
    const int length =
        std::snprintf(text.data(), text.size(), "MEASUREMENT STOPPED: Error %li when writing to output file %s: %s",
                      error.os_error, entry.filename.c_str(), description.c_str());
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    context.log.log_message(text, log_level::important, log_target::file_and_hand_over);
    if (context.monitor != nullptr) {
        context.monitor->write_error(text);
    }
    context.run_state.stop_by_program();
}

// A write error stops the measurement, and nothing more goes to that file in
// this stream: it ends with the last line before the failure, and no lines
// of later blocks follow behind a gap as if nothing were missing.
void fail_output_file(AnalysisContext& context, const PrintEntry& entry, PrintRun& run, const FileError& error) {
    report_output_write_error(context, entry, error);
    if (run.output_file) {
        run.output_file->abort();
        run.output_file.reset();
    }
}

bool write_to_output_file(AnalysisContext& context, const PrintEntry& entry, PrintRun& run, const char* bytes,
                          std::size_t length) {
    if (!run.output_file) return true;
    try {
        run.output_file->write(bytes, length);
        run.bytes_written += length;
        return true;
    } catch (const FileError& error) {
        fail_output_file(context, entry, run, error);
        return false;
    }
}

bool commit_to_output_file(AnalysisContext& context, const PrintEntry& entry, PrintRun& run, std::size_t length) {
    try {
        run.output_file->commit_room(length);
        run.bytes_written += length;
        return true;
    } catch (const FileError& error) {
        fail_output_file(context, entry, run, error);
        return false;
    }
}

int work_up_data(AnalysisContext& context, const PrintEntry& entry, PrintRun& run) {
    if (run.output_file) {
        // The message keeps the program's own wording.
        context.log.log_message(
            "PROGRAMMING ERROR in MeasureDlg::work_up_data(): When creating the variable for "
            "the output file " +
                entry.filename + ", it was found to exist already.",
            log_level::important, log_target::file_and_hand_over);
        return output_file_already_open;
    }
    std::unique_ptr<TextFile> file;
    try {
        end_cut_line(entry.filename); // lines of a run killed inside a line: the next starts anew
        file = open_stream_file(entry.filename, output_write_behind_bytes);
    } catch (const FileError& error) {
        std::string description = os_error_text(error);
        if (description.size() > longest_error_description) description.resize(longest_error_description);
        const long number = error.os_error;
        std::string text(64 + entry.filename.size() + description.size(), '\0');
        const int length = std::snprintf(text.data(), text.size(), "Error %li when opening output file %s: %s", number,
                                         entry.filename.c_str(), description.c_str());
        text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        context.log.log_message(text, log_level::important, log_target::file_and_hand_over);
        // Start Stream made sure the file opened: failing now (at the
        // thread's start or after a move aside) loses lines like a write error.
        context.log.log_message("MEASUREMENT STOPPED: " + file_open_failure_text("output", entry.filename, error),
                                log_level::important, log_target::file_and_hand_over);
        context.run_state.stop_by_program();
        return static_cast<int>(number);
    }
    run.output_file = std::move(file);
    return 0;
}

void check_output_sizes(AnalysisContext& context, StreamState& state) {
    const std::vector<PrintEntry>& prints = context.config.prints;
    StreamParts* parts = context.parts;
    const std::time_t now = parts != nullptr ? parts->now() : 0;
    for (std::size_t index = 0; index < prints.size() && index < state.prints.size(); ++index) {
        const PrintEntry& entry = prints[index];
        PrintRun& run = state.prints[index];
        if (!run.output_file) continue;
        long long length = 0;
        try {
            length = run.output_file->length();
        } catch (const FileError& error) {
            fail_output_file(context, entry, run, error);
            continue;
        }
        TimeRotation* rotation = parts != nullptr ? parts->output_rotation(index) : nullptr;
        // An empty file is not moved aside by time: no empty parts from an
        // entry that writes seldom.
        if (rotation != nullptr && rotation->due(now) && length == 0) rotation->restart(now);
        const bool due_by_time = rotation != nullptr && rotation->due(now);
        if (!(static_cast<double>(length) > entry.max_file_size) && !due_by_time) continue;
        try {
            run.output_file->close();
        } catch (const FileError& error) {
            // The block's last lines did not reach the file: a write error,
            // and like after any other no new file follows behind them.
            report_output_write_error(context, entry, error);
            run.output_file.reset();
            continue;
        }
        run.output_file.reset();
        // A failed move is said once; the file is opened again under its
        // name and tested after the next block.
        std::string part;
        if (move_aside_reported(entry.filename, "output", context.log, run.move_failure_reported, &part, now) == 0 &&
            parts != nullptr) {
            if (rotation != nullptr) rotation->restart(now);
            parts->part_moved(entry.filename, part);
        }
        work_up_data(context, entry, run);
    }
}

void flush_output_files(AnalysisContext& context, StreamState& state, bool sync_to_disk) {
    const std::vector<PrintEntry>& prints = context.config.prints;
    for (std::size_t index = 0; index < prints.size() && index < state.prints.size(); ++index) {
        const PrintEntry& entry = prints[index];
        PrintRun& run = state.prints[index];
        if (!run.output_file) continue;
        try {
            if (sync_to_disk)
                run.output_file->sync();
            else
                run.output_file->flush();
        } catch (const FileError& error) {
            fail_output_file(context, entry, run, error);
        }
    }
}

void close_output_files(AnalysisContext& context, StreamState& state) {
    const std::vector<PrintEntry>& prints = context.config.prints;
    for (std::size_t index = 0; index < prints.size() && index < state.prints.size(); ++index) {
        const PrintEntry& entry = prints[index];
        PrintRun& run = state.prints[index];
        if (entry.values_to_file.empty() || !run.output_file) continue;
        try {
            run.output_file->close();
        } catch (const FileError& error) {
            // The last lines did not reach the file.
            report_output_write_error(context, entry, error);
        }
        run.output_file.reset();
    }
}
