/*
 * Reads KEY="value" pairs and gathers them into entries, one per read_entry call. read_entry feeds
 * lines to process_pending, which adds triples to result_ until a key containing ENTRY_ begins the
 * next entry; the rest of that line waits in pending_ for the next call. An empty result means the
 * end of the file, and syntax errors and failed reads are thrown as FileError.
 */
#include "measure/config/config_file_reader.h"

#include "common/lenient_text.h"
#include "measure/config/configuration.h"

#include <string_view>
#include <utility>

namespace {

constexpr std::size_t quoted_context_bytes = 20;

std::string first_bytes(std::string_view text) {
    return std::string(text.substr(0, quoted_context_bytes));
}

} // namespace

ConfigFileReader::ConfigFileReader(std::string file_name) : file_name_(std::move(file_name)) {}

void ConfigFileReader::raise_syntax_error(int cause, const std::string& message) const {
    throw FileError{cause, -1, message};
}

// The returned reference is to result_, which the next call clears. The file is opened at the
// first call, not in the constructor.
const std::vector<ConfigTriple>& ConfigFileReader::read_entry() {
    result_.clear();
    if (at_end_) return result_;
    if (!file_.is_open()) {
        // Other readers may share the file; writers are kept out while we read.
        file_.open(file_name_, open_mode::read | open_mode::share_deny_write | open_mode::text);
        line_number_ = 0;
        pending_.clear();
        pending_start_ = 0;
    }
    for (;;) {
        // A rest of line left by the previous call is used up before another line is read.
        if (process_pending()) return result_;
        ++line_number_;
        pending_start_ = 0;
        // The entry gathered up to the end of the file is still returned; at_end_ makes the next
        // call give an empty result.
        if (!read_next_line()) {
            pending_.clear();
            at_end_ = true;
            file_.abort();
            return result_;
        }
    }
}

bool ConfigFileReader::read_next_line() {
    try {
        return file_.read_line(pending_);
    } catch (const FileError& error) {
        // A failed read is reported as an unspecified error with the system's number.
        throw FileError{cause_generic, error.os_error, file_name_};
    }
}

bool ConfigFileReader::process_pending() {
    // Trimming the end matters: a blank after the last closing quote would otherwise be taken for
    // text without an equation character.
    std::string_view text = trim(std::string_view(pending_).substr(pending_start_));
    if (!text.empty() && text.front() == '#') text = {};
    while (!text.empty()) {
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            raise_syntax_error(config_missing_equation, file_name_ + ": Missing equation character in rest of line " +
                                                            std::to_string(line_number_) + ": " + first_bytes(text));
        }
        const std::string_view raw_key = text.substr(0, equals);
        // For ENTRY_1="a" X="b" ENTRY_2="c" the first call stops here with two triples. The second
        // call starts at ENTRY_2 with an empty result_, so the same key does not stop it again.
        if (raw_key.find("ENTRY_") != std::string_view::npos && !result_.empty()) {
            // The next entry starts here, under the same line number. Only the
            // start moves, so a long line of many entries is not copied again
            // for each of them.
            pending_start_ = static_cast<std::size_t>(text.data() - pending_.data());
            return true;
        }
        text = trim_left(text.substr(equals + 1));
        if (text.empty() || text.front() != '"') {
            raise_syntax_error(config_missing_opening_delimiter,
                               file_name_ + ": Missing opening parameter delimeter \" in line " +
                                   std::to_string(line_number_) + ": " + first_bytes(text));
        }
        // The value ends at the next double quote; there is no escape for one, but '=' and '#' may
        // stand inside.
        const std::size_t closing = text.find('"', 1);
        if (closing == std::string_view::npos) {
            raise_syntax_error(config_missing_closing_delimiter,
                               file_name_ + ": Missing closing parameter delimeter in line " +
                                   std::to_string(line_number_) + ": " + first_bytes(text));
        }
        result_.push_back(
            ConfigTriple{std::string(trim(raw_key)), std::string(text.substr(1, closing - 1)), line_number_});
        text = text.substr(closing + 1);
    }
    pending_.clear();
    pending_start_ = 0;
    return false;
}
