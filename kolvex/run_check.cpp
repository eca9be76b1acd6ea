/*
 * Runs the check of one input file from opening it to the summary. The input is opened before the
 * output files, so a failed open leaves no output behind. The lines then go through the checker,
 * either as whole buffers in one pass or one by one, with both ways sharing the checker's counters
 * and the reader's position. A failure while reading or checking ends the loop and is reported,
 * and the summary still follows.
 */
#include "kolvex/run_check.h"

#include "common/file_error.h"
#include "common/zstd_part.h"
#include "kolvex/console_output.h"
#include "kolvex/line_checker.h"
#include "kolvex/line_reader.h"
#include "kolvex/output_files.h"
#include "kolvex/summary.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// One step below normal, so a long check yields to interactive work; a
// refusal changes nothing.
void lower_priority() {
    errno = 0;
    int result = ::nice(1);
    (void)result;
}

} // namespace

void check_lines(LineReader& reader, uint64_t input_length, LineChecker& checker, OutputFiles* files, int columns,
                 ConsoleOutput& console, bool fused) {
    // Stays -1 in an error message when no progress line was printed before the failure.
    double progress_percent = -1.0;
    std::string_view line;
    auto print_progress_now = [&] {
        progress_percent = static_cast<double>(reader.position()) * 100.0 / static_cast<double>(input_length);
        print_progress(checker.counters(), progress_percent, console);
    };
    try {
        bool reading_ended = false;
        if (fused && checker.reads_columns_only()) {
            // The whole lines of each buffer in one pass; a last line without
            // a line feed is left to the general loop below.
            const char* first = nullptr;
            const char* last = nullptr;
            while (!reading_ended && reader.whole_lines(first, last)) {
                // One buffer can take several calls, since the checker also stops inside it when a
                // progress line is due.
                while (first < last) {
                    LineChecker::Stop stop = checker.check_whole_lines(first, last);
                    // Must come before the progress line, whose percentage is computed from the
                    // reader's position.
                    reader.consume_to(first);
                    if (stop == LineChecker::Stop::reading_ends) {
                        reading_ended = true;
                        break;
                    }
                    if (stop == LineChecker::Stop::progress_due) print_progress_now();
                }
            }
        }
        while (!reading_ended) {
            // Cleared because next() may move or replace the buffer; if it throws, the handler
            // below must not print a stale view.
            line = std::string_view();
            if (!reader.next(line)) break;
            if (!checker.check_next_line(line)) break;
            if (checker.counters().lines % progress_every == 0) print_progress_now();
        }
        // Inside the try block, so that a failed write of buffered records is reported like any
        // other file error.
        if (files != nullptr) files->flush();
    } catch (const FileError& error) {
        console.format("\r\nProgress=%g Working up line %lli: File Exception %i, IOerr=%li, filename=%s, %s\r\n",
                       progress_percent, static_cast<long long>(checker.counters().lines), error.cause, error.os_error,
                       error.file_name.c_str(), os_error_text(error).c_str());
    } catch (...) {
        console.format("\r\nGeneral Exception working up line %lli, ",
                       static_cast<long long>(checker.counters().lines));
        console.write(line);
        console.write("\r\n");
    }
    print_summary(checker.counters(), columns, console);
}

int run_check(const CheckSettings& settings, ConsoleOutput& console) {
    lower_priority();
    LineReader reader;
    int error_number = 0;
    if (!reader.open(settings.file_name, error_number)) {
        console.format("Error %i when opening file ", error_number);
        console.write(settings.file_name);
        console.put('\n');
        console.flush();
        return 2;
    }
    // A compressed part is checked as the plain part it was: its outputs
    // have the names and the texts that part would give them.
    CheckSettings as_plain = settings;
    if (is_compressed_name(as_plain.file_name)) {
        // For example, "run.dat.zst" becomes "run.dat". The checker keeps a reference to this
        // copy, so it is declared before the checker and outlives it.
        as_plain.file_name.resize(as_plain.file_name.size() - std::strlen(compressed_part_suffix));
    }
    OutputFiles files;
    files.open(as_plain, decode_actions(as_plain.actions), console);
    LineChecker checker(as_plain, files.outputs(console));
    check_lines(reader, reader.length_at_open(), checker, &files, settings.threshold_count, console);
    reader.close();
    // Closing may print failures, so the console is flushed after it.
    files.close(console);
    console.flush();
    return 0;
}
