#pragma once
// The CSV form of an export: a header "time,<name> [<unit>],...", then one
// line per row, the streams one after another. Times of described streams
// are ISO 8601 UTC with microseconds ("2027-01-03T11:54:00.123456Z"), of
// the others seconds since the unit's start with six decimals (or the row's
// number in a recording without block lines). The header is that of the
// first stream.

#include "viewer/export_pass.h"

#include <memory>
#include <string>

namespace viewer {

// A sink that writes `path` (replacing it), named `name` in its failure
// texts (the file it becomes); null and the reason in `error` when it
// cannot be created.
std::unique_ptr<ExportSink> open_csv_export(const std::string& path, const std::string& name, std::string& error);

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& text);

} // namespace viewer
