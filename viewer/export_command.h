#pragma once
// `measure-viewer --export OUT FILE [--from T] [--to T]`: exports the
// recording of FILE (all its parts unless `single`) without a window and
// ends: status 0 when written (its notes on the standard error), 1 when
// the export failed, 2 for a wrong span.

#include <string>

namespace viewer {

struct ExportCommand {
    std::string file;
    std::string out;
    std::string from; // "" : from the first row
    std::string to;   // "" : to the last row
    bool single = false;
};

int run_export_command(const ExportCommand& command);

} // namespace viewer
