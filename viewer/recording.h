#pragma once
// Recording: the files of one recording (a raw data file of Measure and its
// rotated parts, or any file of tab-separated numbers), opened read-only,
// and what their first lines tell: how many channels and their names.
// Nothing of the samples is held in memory; they are read on demand.

#include "common/zstd_frames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace viewer {

struct RecordingPart {
    std::string path;
    int fd = -1;
    uint64_t size = 0; // bytes when opened; of a compressed part, of its content
    // A part compressed by Measure ('.zst'), read through its frames; null for a plain part.
    std::shared_ptr<const ZstdFrameFile> compressed;
};

// Like pread on the part's content, plain or compressed: up to `length`
// bytes from `offset`, fewer only at its end. Raises std::system_error.
std::size_t read_part_at(const RecordingPart& part, char* out, std::size_t length, uint64_t offset);

class Recording {
public:
    Recording() = default;
    ~Recording(); // closes
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Opens every path, in the order given. On failure: false and the reason
    // in `error` ("cannot open FILE: REASON", "FILE holds no rows of numbers").
    bool open(const std::vector<std::string>& paths, std::string& error);
    // Safe to call twice.
    void close() noexcept;

    const std::vector<RecordingPart>& parts() const { return parts_; }
    uint64_t total_bytes() const { return total_bytes_; }
    // Bytes of the parts before `part`.
    uint64_t bytes_before(std::size_t part) const;
    int channel_count() const { return static_cast<int>(names_.size()); }
    const std::vector<std::string>& channel_names() const { return names_; }

private:
    std::vector<RecordingPart> parts_;
    uint64_t total_bytes_ = 0;
    std::vector<std::string> names_;
};

} // namespace viewer
