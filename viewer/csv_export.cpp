/*
 * Writes a range of samples as CSV in a single pass: the header first, then one row for each
 * sample line that read_samples hands to the callback. The row string is reused from line to line.
 * A short write makes the callback return false, and the stream's error flag carries that failure
 * to the check after the pass.
 */
#include "viewer/csv_export.h"

#include "viewer/export_csv.h"
#include "viewer/sample_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace viewer {

bool export_csv(const Recording& recording, const RecordingIndex& index, uint64_t first, uint64_t last,
                const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool times = index.has_times();
    std::string header = times ? "time [s]" : "sample";
    for (const std::string& name : recording.channel_names()) {
        header += ',';
        header += csv_field(name);
    }
    header += '\n';
    std::fputs(header.c_str(), file);
    const int n = recording.channel_count();
    std::string row;
    try {
        read_samples(recording, index, first, last, [&](uint64_t sample, const ExaminedLine& line) {
            if (!line.is_sample) return true;
            // Numbers in the C convention, whatever the locale.
            char number[40];
            // Fixed notation with 6 decimals, so 0.25 s is written as 0.250000; a sample for which
            // the index has no time gets 0.000000.
            const auto written =
                times ? std::to_chars(number, number + sizeof number, index.sample_time(sample).value_or(0.0),
                                      std::chars_format::fixed, 6)
                      : std::to_chars(number, number + sizeof number, sample);
            row.assign(number, written.ptr);
            for (int c = 0; c < n; ++c) {
                // The comma takes the first place of the buffer and the digits start behind it, so
                // 1.5 is appended as ",1.5" in one go.
                number[0] = ',';
                row.append(number, std::to_chars(number + 1, number + sizeof number, line.values[c],
                                                 std::chars_format::general, 10)
                                       .ptr);
            }
            row += '\n';
            return std::fwrite(row.data(), 1, row.size(), file) == row.size();
        });
    } catch (const std::system_error& failure) {
        std::fclose(file);
        error = "cannot read the recording: " + failure.code().message();
        return false;
    }
    // Asked before fclose, after which the stream may no longer be used. fclose writes out what is
    // still buffered, so a full disk may show only there; both results count.
    const bool written = std::ferror(file) == 0;
    const int closed = std::fclose(file);
    if (!written || closed != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace viewer
