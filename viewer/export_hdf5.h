#pragma once
// The HDF5 form of an export (libhdf5): one group per stream, "/stream_1",
// "/stream_2", ..., each with
//   samples  int16, rows x channels, chunked, shuffled and deflated;
//   time     float64, one per row: seconds since 1970 UTC with a
//            description, else seconds since the unit's start (or the row's
//            number without block lines; the attribute time_reference says which);
//   gaps     the blocks missing by their running index: row, first_block,
//            blocks, seconds;
// and the attributes channels (the unit's channel numbers), names, units,
// interval_us, simulated, described, start_utc, time_zone and more.

#include "viewer/export_pass.h"

#include <memory>
#include <string>

namespace viewer {

// A sink that writes `path` (replacing it), named `name` in its failure
// texts (the file it becomes); `source` names the recording in the file's
// attributes. Null and the reason in `error` when it cannot be created.
std::unique_ptr<ExportSink> open_hdf5_export(const std::string& path, const std::string& name,
                                             const std::string& source, int channels, std::string& error);

} // namespace viewer
