#pragma once
// The row-sequence check: the rows across a raw data file and its moved-aside
// parts must be exactly the simulated unit's samples, once each and in order,
// with block lines whose running indices, counts and times follow on, an
// empty line after every block line, and a leading empty line in every part
// after the first. The expected samples come from the simulator library
// itself, so the check needs nothing but the --sim text, the stream channels
// and the sample interval of the run. Without a --sim text it checks the
// layout alone and can keep the rows' values for the test to compare.

#include "measure/acquisition/simulator/sim_signal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fields of a block line after its row, the times as written (without their blank).
struct RawBlockLine {
    std::string start, end;
    int index = 0, serial = 0;
    unsigned long count = 0;
};

// The rest of a line after its row when it is a block line in its exact
// layout ("%.6f \t%.6f \t%i \t%i \t%lu \t last line of block").
std::optional<RawBlockLine> parse_block_line(std::string_view rest);

struct RowSequenceOptions {
    std::string sim_spec;            // the --sim text of the run; empty: the layout alone
    std::vector<int> channels;       // the stream channels, ascending (without sim_spec: only their number counts)
    double sample_interval_s = 1e-4; // seconds per sample
    // The unit may have lost samples (values not fetched in time): rows may
    // skip forward past samples, never back. Skipped samples are counted.
    bool allow_gaps = false;
    uint64_t longest_gap = 2'000'000; // samples searched for the next row
    bool keep = false;                // keep every row's values and every block line
    // Raw data mode 1 leaves quiet blocks out: running indices only grow,
    // and a block after a gap starts where its own block before ended.
    bool blocks_left_out = false;
};

// Checks one raw data stream file by file, keeping its place between files,
// so a long run can be checked part by part as the parts appear.
class RowSequenceChecker {
public:
    explicit RowSequenceChecker(const RowSequenceOptions& options);

    // Feeds the next file of the stream. `last`: the file that was being
    // written when the program ended, which may end in one partial line.
    // False (with error()) at the first fault; later calls do nothing.
    bool feed_file(const std::string& path, bool last);
    bool feed_text(std::string_view text, bool last, const std::string& name);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    uint64_t rows() const { return rows_; }                   // rows found, each checked
    uint64_t blocks() const { return blocks_; }               // block lines found
    uint64_t skipped() const { return next_sample_ - rows_; } // samples the rows skipped (gaps)
    uint64_t files() const { return files_; }
    bool partial_last_line() const { return partial_last_line_; }
    uint64_t rows_in_open_block() const { return rows_in_block_; }
    uint64_t empty_lines() const { return empty_lines_; }
    // With `keep`: the rows' values (one a channel) and the block lines.
    const std::vector<std::vector<int>>& kept_rows() const { return kept_rows_; }
    const std::vector<RawBlockLine>& kept_blocks() const { return kept_blocks_; }

private:
    const std::string& expected_row(uint64_t sample);
    bool fail(const std::string& name, uint64_t line, const std::string& what);
    bool check_block_line(std::string_view rest, const std::string& name, uint64_t line);
    bool take_row_line(std::string_view line, const std::string& name, uint64_t line_number, bool partial);
    bool take_row_values(std::string_view line, const std::string& name, uint64_t line_number, bool partial);
    bool take_rest(std::string_view rest, const std::string& name, uint64_t line_number, bool partial);

    RowSequenceOptions options_;
    std::vector<SimChannelGenerator> generators_;
    std::string row_text_;
    uint64_t row_text_sample_ = UINT64_MAX;
    std::string error_;
    uint64_t next_sample_ = 0;
    uint64_t rows_ = 0;
    uint64_t blocks_ = 0;
    uint64_t rows_in_block_ = 0;
    uint64_t files_ = 0;
    std::string last_end_time_ = "0.000000";
    int last_index_ = 0;
    bool partial_last_line_ = false;
    uint64_t empty_lines_ = 0;
    std::vector<std::vector<int>> kept_rows_;
    std::vector<RawBlockLine> kept_blocks_;
};

// The moved-aside parts of `raw_file` (name_YYYYMMDD_HHMMSS.ext in its
// folder, or that with ".zst" when compressed) in the order they were made.
std::vector<std::string> moved_aside_parts(const std::string& raw_file);
// The text of a part, decompressed when its name ends in ".zst"; false with
// the reason when it cannot be read.
bool read_part_text(const std::string& path, std::string& text, std::string& error);

struct RowSequenceResult {
    bool ok = false;
    std::string error;
    uint64_t rows = 0, blocks = 0, skipped = 0, files = 0;
    bool partial_last_line = false;
    uint64_t rows_in_open_block = 0; // rows after the last block line
};

// The moved-aside parts in order, then `raw_file` itself when it exists.
RowSequenceResult check_row_sequence(const std::string& raw_file, const RowSequenceOptions& options);

// One whole raw data text (every line ended) taken apart by the layout
// check, for tests that compare its rows and block lines themselves.
struct RawText {
    bool ok = false;
    std::string error;
    std::vector<std::vector<int>> rows; // one value a channel
    std::vector<RawBlockLine> blocks;
    uint64_t empty_lines = 0;
};
RawText parse_raw_text(std::string_view text, int channels, bool blocks_left_out = false);
