#pragma once
// Exporting a recording for analysis tools: every part of it (or a span)
// into one HDF5 or CSV file, picked by the output's extension. Without a
// description the export still works, with seconds since the unit's start
// and the columns' names, and its notes say so.

#include "viewer/export_pass.h"
#include "viewer/recording.h"
#include "viewer/recording_description.h"

#include <atomic>
#include <string>
#include <vector>

namespace viewer {

enum class ExportFormat { unknown, hdf5, csv };

// ".h5", ".hdf5", ".hdf" -> HDF5, ".csv" -> CSV (any case).
ExportFormat export_format_of(const std::string& path);

struct ExportResult {
    bool ok = false;
    std::string error;
    ExportCounts counts;
    std::vector<std::string> notes; // what the user should know of a finished export
};

// Writes `out` (as `out`.part, renamed once complete); a failed or
// cancelled export leaves no file behind and `out` as it was.
ExportResult export_recording(const Recording& recording, const RecordingDescription& description,
                              const std::string& out, const ExportSpan& span,
                              std::atomic<uint64_t>* bytes_done = nullptr, const std::atomic<bool>* cancel = nullptr);

// Reads an end of a span: a clock time "YYYY-MM-DD[T ]HH:MM:SS[.ffffff]",
// local time unless followed by "Z" or "+HH:MM"/"-HH:MM", or a number of
// seconds after the recording's first row. False and the reason otherwise.
bool parse_span_bound(const std::string& text, SpanBound& bound, std::string& error);

} // namespace viewer
