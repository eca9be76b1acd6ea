#pragma once
// Doubtful configurations: things the loader accepts (and reads leniently)
// but that are almost surely a mistake, such as a number field that holds no
// number and so reads as 0, or a value item naming a channel without an
// entry. The loader's results stay as they are; these warnings only point
// the user at the file's lines, in --check-config and at the start of a stream.

#include "measure/config/configuration.h"

#include <string>
#include <vector>

struct ConfigWarning {
    int line = 0;     // the physical line of the file, from 1
    std::string text; // what is doubtful, starting with the key
};

// The warnings for `file_name`, which `config` was loaded from without an
// error. The file is read again for the keys as written; when that fails
// (the file changed or went away), there are no warnings.
std::vector<ConfigWarning> configuration_warnings(const Configuration& config, const std::string& file_name);

// "<file>: line <n>: warning: <text>", one line.
std::string config_warning_line(const std::string& file_name, const ConfigWarning& warning);
