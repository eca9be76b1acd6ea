#pragma once
// ConfigFileReader: splits a configuration file into entries. The file is a
// sequence of KEY="parameter" assignments, several per line allowed; an
// assignment whose key contains "ENTRY_" starts a new entry. The reader knows
// nothing of the meaning of keys; the loader interprets the entries.

#include "common/file_error.h"
#include "common/text_file.h"

#include <string>
#include <vector>

// One assignment: the trimmed key, the exact bytes between the quotes and the
// physical line (from 1) it stands on.
struct ConfigTriple {
    std::string key;
    std::string parameter;
    int line = 0;
};

class ConfigFileReader {
public:
    explicit ConfigFileReader(std::string file_name);
    virtual ~ConfigFileReader() = default; // the TextFile member closes the file

    ConfigFileReader(const ConfigFileReader&) = delete;
    ConfigFileReader& operator=(const ConfigFileReader&) = delete;

    // The assignments of the next entry; empty at the end of the file (and on
    // every later call). The list stays valid until the next call.
    // Raises FileError: the open failure, a read failure, or the syntax
    // errors 100101 to 100103 with their message in `file_name`.
    const std::vector<ConfigTriple>& read_entry();

    const std::string& file_name() const { return file_name_; }
    int line_number() const { return line_number_; }

private:
    // Moves the assignments of the pending text into the result list; returns
    // true when a second ENTRY_ key ends the entry (the rest stays pending).
    bool process_pending();
    // The next physical line into the pending text; false at the end of the file.
    bool read_next_line();
    [[noreturn]] void raise_syntax_error(int cause, const std::string& message) const;

    std::string file_name_;
    TextFile file_;
    std::string pending_;           // the current physical line
    std::size_t pending_start_ = 0; // where its unconsumed rest begins
    int line_number_ = 0;
    bool at_end_ = false;
    std::vector<ConfigTriple> result_;
};
