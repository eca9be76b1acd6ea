#pragma once
// What the viewer knows of a recording once it is indexed, as text for
// scripts and tests: one "key: value" line each (`measure-viewer --info`).
// With thresholds also the checker's counts, summed over the parts.

#include <optional>
#include <string>
#include <vector>

namespace viewer {

// The info text of the recording made of `paths` (in the order written).
// False with the reason in `error` when it cannot be opened or read.
bool recording_info(const std::vector<std::string>& paths, const std::optional<std::string>& thresholds,
                    std::string& text, std::string& error);

} // namespace viewer
