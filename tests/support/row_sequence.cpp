/*
 * Raw data text passes through a line-by-line state machine: feed_text splits it at CR LF,
 * take_row_line or take_row_values consumes the row at the front of a line, and take_rest passes
 * what follows to check_block_line. The next sample, the running index, the rows of the open block
 * and the last end time carry over between calls, so files must be fed in stream order. The first
 * fault fills error_, after which feeding stops. check_row_sequence drives this over the files on
 * disk, parse_raw_text over one text in memory with the layout checks alone.
 */
#include "tests/support/row_sequence.h"

#include "common/zstd_reader.h"
#include "measure/acquisition/simulator/sim_spec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

// Scans the five fields, prints them again in the exact layout and compares the two texts. A start
// written "1.5" scans well but prints as "1.500000", so that line is refused.
std::optional<RawBlockLine> parse_block_line(std::string_view rest) {
    double start = 0.0, end = 0.0;
    RawBlockLine block;
    const std::string text(rest);
    // Blanks in a scanf format match any run of white space, even none, so this scan only fetches
    // the values; the comparison below enforces the layout.
    if (std::sscanf(text.c_str(), "%lf \t%lf \t%i \t%i \t%lu \t", &start, &end, &block.index, &block.serial,
                    &block.count) != 5) {
        return std::nullopt;
    }
    char again[256];
    std::snprintf(again, sizeof again, "%.6f \t%.6f \t%i \t%i \t%lu \t last line of block", start, end, block.index,
                  block.serial, block.count);
    if (text != again) return std::nullopt;
    // The times are kept as text, so that check_block_line can compare one block's end with the
    // next one's start without rounding.
    char number[64];
    std::snprintf(number, sizeof number, "%.6f", start);
    block.start = number;
    std::snprintf(number, sizeof number, "%.6f", end);
    block.end = number;
    return block;
}

// An error set here makes the first feed return false. Without a sim_spec no generator is made,
// and the empty generators_ is what later switches take_row_line to the layout check.
RowSequenceChecker::RowSequenceChecker(const RowSequenceOptions& options) : options_(options) {
    if (options.sim_spec.empty()) {
        if (options.channels.empty()) error_ = "no stream channel";
        return;
    }
    SimSpec spec;
    std::string reason;
    if (!parse_sim_spec(options.sim_spec, spec, reason)) {
        error_ = "bad --sim text: " + reason;
        return;
    }
    if (options.channels.empty()) error_ = "no stream channel";
    // Channels count from 1 and the spec's array from 0: channel 3 takes spec.channels[2]. The
    // generators' order is the order of the columns in an expected row.
    for (int channel : options.channels) {
        if (channel < 1 || channel > sim_channel_count) {
            error_ = "channel " + std::to_string(channel) + " outside 1..10";
            return;
        }
        generators_.emplace_back(spec.channels[static_cast<std::size_t>(channel - 1)], channel,
                                 options.sample_interval_s);
    }
}

// Builds the row's text, a tab after each value: 12 and -5 give "12\t-5\t". One row is cached, and
// the returned reference is to that cache, so a call for another sample overwrites the text behind
// it.
const std::string& RowSequenceChecker::expected_row(uint64_t sample) {
    if (sample != row_text_sample_) {
        row_text_.clear();
        char number[16];
        for (const SimChannelGenerator& generator : generators_) {
            // The longest 32-bit value, "-2147483648", takes 11 characters, so 16 are enough and
            // the error code needs no look.
            auto [end, code] = std::to_chars(number, number + sizeof number, static_cast<int>(generator.value(sample)));
            row_text_.append(number, end);
            row_text_.push_back('\t');
        }
        row_text_sample_ = sample;
    }
    return row_text_;
}

// Keeps the first fault only, and returns false so that callers can report and leave in one
// statement.
bool RowSequenceChecker::fail(const std::string& name, uint64_t line, const std::string& what) {
    if (error_.empty()) error_ = name + ": line " + std::to_string(line) + ": " + what;
    return false;
}

// The rest of a block line after its row: "%.6f \t%.6f \t%i \t%i \t%lu \t last line of block".
bool RowSequenceChecker::check_block_line(std::string_view rest, const std::string& name, uint64_t line) {
    const std::optional<RawBlockLine> block = parse_block_line(rest);
    if (!block) {
        // This only picks the wording of the message; the line is refused either way.
        const bool looks_like_one = rest.find(" last line of block") != std::string_view::npos;
        return fail(
            name, line,
            std::string(looks_like_one ? "block line not in its layout: '" : "neither a row nor a block line: '") +
                std::string(rest) + "'");
    }
    // With blocks_left_out and last_index_ at 4, index 5 follows on, 7 is a gap and 4 is refused.
    // After a gap the start time is not compared, since last_end_time_ belongs to another block.
    const bool after_gap = options_.blocks_left_out && block->index > last_index_ + 1;
    if (block->index != last_index_ + 1 && !after_gap) {
        return fail(
            name, line,
            "running index " + std::to_string(block->index) + " where " + std::to_string(last_index_ + 1) + " belongs");
    }
    // The row on the block line itself is already in rows_in_block_, as the row is counted before
    // take_rest runs. The counter also spans files, so a block may begin in one part and end in
    // the next.
    if (block->count != rows_in_block_) {
        return fail(name, line,
                    "block count " + std::to_string(block->count) + " but " + std::to_string(rows_in_block_) + " rows");
    }
    // Compared as text. The initial "0.000000" makes a first block with index 1 start at zero.
    if (last_end_time_ != block->start && !after_gap) {
        return fail(name, line, "block starts at " + block->start + ", the one before ended at " + last_end_time_);
    }
    last_end_time_ = block->end;
    last_index_ = block->index;
    ++blocks_;
    rows_in_block_ = 0;
    if (options_.keep) kept_blocks_.push_back(*block);
    return true;
}

// A line that starts with a row. A partial line (the very end of the last
// file) may stop anywhere; only a complete row in it is counted.
bool RowSequenceChecker::take_row_line(std::string_view line, const std::string& name, uint64_t line_number,
                                       bool partial) {
    if (generators_.empty()) return take_row_values(line, name, line_number, partial);
    uint64_t sample = next_sample_;
    const std::string* row = &expected_row(sample);
    // A prefix comparison is enough because each value ends in a tab: "12\t" cannot match the
    // front of "123\t".
    if (line.substr(0, row->size()) != *row) {
        if (partial && line.size() < row->size() && std::string_view(*row).substr(0, line.size()) == line) {
            return true; // a row cut short by the end of the program
        }
        bool found = false;
        // Takes the nearest later sample whose row fits. With sample 100 due and the row of 103
        // found, ahead stops at 3, next_sample_ becomes 104 and skipped() grows by 3.
        if (options_.allow_gaps) {
            for (uint64_t ahead = 1; ahead <= options_.longest_gap && !found; ++ahead) {
                row = &expected_row(sample + ahead);
                if (line.substr(0, row->size()) == *row) {
                    sample += ahead;
                    found = true;
                }
            }
        }
        if (!found) {
            // The search has overwritten the cached row, so the due one is built again for the
            // message.
            const std::string& wanted = expected_row(next_sample_);
            return fail(name, line_number,
                        "row '" + std::string(line.substr(0, wanted.size() + 8)) + "' where sample " +
                            std::to_string(next_sample_) + " '" + wanted + "' belongs");
        }
    }
    // The values come from the generators rather than the line; the text has just matched them, so
    // they are the same numbers.
    if (options_.keep) {
        kept_rows_.emplace_back();
        for (const SimChannelGenerator& generator : generators_)
            kept_rows_.back().push_back(generator.value(sample));
    }
    next_sample_ = sample + 1;
    ++rows_;
    ++rows_in_block_;
    // row still points at the cached text of the matched sample, so its size is where the rest of
    // the line begins.
    return take_rest(line.substr(row->size()), name, line_number, partial);
}

// A row read without expected samples: one whole number and a tab a channel.
bool RowSequenceChecker::take_row_values(std::string_view line, const std::string& name, uint64_t line_number,
                                         bool partial) {
    std::vector<int> values;
    std::size_t from = 0;
    for (std::size_t k = 0; k < options_.channels.size(); ++k) {
        const std::size_t tab = line.find('\t', from);
        int value = 0;
        const char* first = line.data() + from;
        const char* last = tab == std::string_view::npos ? line.data() + line.size() : line.data() + tab;
        const auto [end, code] = std::from_chars(first, last, value);
        // The number must fill its field up to the tab: "12x\t" stops early at the x, and an empty
        // field gives an error code.
        if (tab == std::string_view::npos || code != std::errc() || end != last) {
            if (partial) return true; // a row cut short by the end of the program
            return fail(name, line_number, "a short row: '" + std::string(line) + "'");
        }
        values.push_back(value);
        from = tab + 1;
    }
    if (options_.keep) kept_rows_.push_back(std::move(values));
    // Moves together with rows_, so skipped() stays 0 when there are no expected samples.
    ++next_sample_;
    ++rows_;
    ++rows_in_block_;
    return take_rest(line.substr(from), name, line_number, partial);
}

// What follows the row on its line: nothing, or its block's line.
bool RowSequenceChecker::take_rest(std::string_view rest, const std::string& name, uint64_t line_number, bool partial) {
    if (rest.empty()) return true;
    // The allowed set is digits, point, minus, blank, tab and the letters of "last line of block".
    // A block line without its line end is not added to blocks_, and its rows stay in the open
    // block.
    if (partial) {
        // A block line cut short: nothing of it can be checked but its letters.
        const bool plausible = rest.find_first_not_of("0123456789.- \tlastofbckine") == std::string_view::npos;
        return plausible ||
               fail(name, line_number, "a partial line that is no block line: '" + std::string(rest) + "'");
    }
    return check_block_line(rest, name, line_number);
}

bool RowSequenceChecker::feed_text(std::string_view text, bool last, const std::string& name) {
    if (!error_.empty()) return false;
    // Taken before files_ is raised: the first text fed must not begin with an empty line, each
    // later one must.
    const bool continuation = files_ > 0;
    ++files_;
    // What the previous line was decides what may come next. It starts afresh with each file,
    // unlike the members that carry over.
    enum class After { start, row, block_line, empty_line } after = After::start;
    uint64_t line_number = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        ++line_number;
        const std::size_t end = text.find("\r\n", from);
        const bool partial = end == std::string_view::npos;
        std::string_view line = text.substr(from, partial ? std::string_view::npos : end - from);
        from = partial ? text.size() : end + 2;
        // A crash between the two bytes of a line end leaves a lone '\r'.
        if (partial && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos) {
            return fail(name, line_number, "a line feed or carriage return without its pair");
        }
        // No CR LF was left, so this is the end of the text. Only the last file may end this way,
        // and only once in the whole stream.
        if (partial) {
            if (!last) return fail(name, line_number, "a moved-aside part that ends in a partial line");
            if (partial_last_line_) return fail(name, line_number, "a second partial line");
            partial_last_line_ = true;
        }
        if (line.empty()) {
            // At the start an empty line is right only in a continuation; elsewhere only directly
            // after a block line, so two in a row are refused.
            if (after == After::start ? !continuation : after != After::block_line) {
                return fail(name, line_number, "an empty line that follows no block line");
            }
            after = After::empty_line;
            ++empty_lines_;
            continue;
        }
        if (after == After::block_line) return fail(name, line_number, "no empty line after the block line");
        if (after == After::start && continuation)
            return fail(name, line_number, "a part that does not begin with an empty line");
        if (!take_row_line(line, name, line_number, partial)) return false;
        after = line.find(" last line of block") != std::string_view::npos && !partial ? After::block_line : After::row;
    }
    // The state is not examined at the end: a file may stop after a row, a block line or an empty
    // line.
    return true;
}

bool read_part_text(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".zst") == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot be read";
            return false;
        }
        // The descriptor stays this function's to close, on success and on failure; the stream is
        // destroyed before either close, as its scope ends with the try block.
        try {
            ZstdStream stream(fd, path);
            std::vector<char> buffer(1 << 20);
            for (std::size_t n; (n = stream.read(buffer.data(), buffer.size())) > 0;)
                text.append(buffer.data(), n);
        } catch (const std::exception& failure) {
            ::close(fd);
            error = failure.what();
            return false;
        }
        ::close(fd);
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    std::stringstream whole;
    // An empty file inserts nothing and sets the fail bit of whole, which does no harm as only
    // str() is read.
    whole << in.rdbuf();
    text = whole.str();
    return true;
}

bool RowSequenceChecker::feed_file(const std::string& path, bool last) {
    if (!error_.empty()) return false;
    std::string text, error;
    if (!read_part_text(path, text, error)) return fail(path, 0, error);
    return feed_text(text, last, path);
}

std::vector<std::string> moved_aside_parts(const std::string& raw_file) {
    const std::filesystem::path raw(raw_file);
    const std::string stem = raw.stem().string();
    const std::string extension = raw.extension().string();
    const std::filesystem::path folder = raw.has_parent_path() ? raw.parent_path() : std::filesystem::path(".");
    std::vector<std::string> parts;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range and so no parts,
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        // A compressed part counts unless its plain twin is still there
        // (a kill between the two steps of the compression).
        const bool compressed = name.size() > 4 && name.compare(name.size() - 4, 4, ".zst") == 0;
        if (compressed) {
            name.resize(name.size() - 4);
            if (std::filesystem::exists(folder / name)) continue;
        }
        // stem + "_YYYYmmdd_HHMMSS" [+ "_NN" for later moves within the same second] + extension
        if (name.size() < stem.size() + 16 + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        // For "run.dat" a part has at least 3 + 16 + 4 = 23 characters. The length test above
        // turns away the raw file itself and keeps the substr length below from wrapping round.
        static const std::regex stamp("_\\d{8}_\\d{6}(_\\d{2})?");
        if (std::regex_match(name.substr(stem.size(), name.size() - stem.size() - extension.size()), stamp)) {
            parts.push_back(entry.path().string());
        }
    }
    // By the part's name: a compressed part sorts where its plain one would.
    std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
        // Stamps have a fixed width, so text order is time order. Within one second the unnumbered
        // part comes first, because '.' sorts before '_'.
        const auto plain = [](const std::string& name) {
            return name.size() > 4 && name.compare(name.size() - 4, 4, ".zst") == 0 ? name.substr(0, name.size() - 4)
                                                                                    : name;
        };
        return plain(a) < plain(b);
    });
    return parts;
}

RowSequenceResult check_row_sequence(const std::string& raw_file, const RowSequenceOptions& options) {
    RowSequenceChecker checker(options);
    std::vector<std::string> files = moved_aside_parts(raw_file);
    const bool current_exists = std::filesystem::exists(raw_file);
    for (std::size_t i = 0; i < files.size() && checker.ok(); ++i) {
        // When the raw file is gone, the newest part was the last one written and may end in a
        // partial line: of three parts, that is i = 2.
        checker.feed_file(files[i], !current_exists && i + 1 == files.size());
    }
    if (current_exists && checker.ok()) checker.feed_file(raw_file, true);
    // The counts are filled in after a fault too, and then tell how far the check came.
    RowSequenceResult result;
    result.ok = checker.ok();
    result.error = checker.error();
    result.rows = checker.rows();
    result.blocks = checker.blocks();
    result.skipped = checker.skipped();
    result.files = checker.files();
    result.partial_last_line = checker.partial_last_line();
    result.rows_in_open_block = checker.rows_in_open_block();
    // Feeding nothing leaves no error behind, so a wrong path would pass as a good run without
    // this.
    if (result.ok && result.files == 0) {
        result.ok = false;
        result.error = raw_file + ": neither the file nor a moved-aside part exists";
    }
    return result;
}

RawText parse_raw_text(std::string_view text, int channels, bool blocks_left_out) {
    RowSequenceOptions options;
    options.blocks_left_out = blocks_left_out;
    // Without a sim_spec just the number of channels matters; 0 channels gives the constructor's
    // error.
    for (int k = 1; k <= channels; ++k)
        options.channels.push_back(k);
    options.keep = true;
    RowSequenceChecker checker(options);
    RawText result;
    // Passing false for last makes an unended final line a fault. Rows and blocks read before a
    // fault are still returned.
    result.ok = checker.feed_text(text, false, "raw data");
    result.error = checker.error();
    result.rows = checker.kept_rows();
    result.blocks = checker.kept_blocks();
    result.empty_lines = checker.empty_lines();
    return result;
}
