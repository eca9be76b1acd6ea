/*
 * Opens the files of a recording in order and finds its channels without keeping any samples.
 * Opening drops what was held before, takes each file's descriptor and size, then reads lines from
 * the parts until a row of numbers gives the channel count. Content is read through read_part_at,
 * which hides whether a part is compressed. The failures that open reports end in close(), so the
 * object is then empty, not half open.
 */
#include "viewer/recording.h"

#include "common/file_error.h"
#include "common/zstd_part.h"
#include "common/zstd_reader.h"
#include "viewer/chunked_lines.h"
#include "viewer/line_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace viewer {

namespace {

constexpr int max_channels = 50;                  // the checker's limit of columns
constexpr std::size_t head_chunk_bytes = 1 << 16; // read at a time while looking for the first row

// Empty fields are dropped: "a", two tabs and "b" give two fields, and a tab at the end adds none.
std::vector<std::string> tab_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t end = line.find('\t', i);
        if (end == std::string_view::npos) end = line.size();
        if (end > i) fields.emplace_back(line.substr(i, end - i));
        i = end + 1;
    }
    return fields;
}

} // namespace

std::size_t read_part_at(const RecordingPart& part, char* out, std::size_t length, uint64_t offset) {
    if (part.compressed) {
        try {
            return part.compressed->read_at(out, length, offset);
        } catch (const ZstdStreamError&) {
            // Both failures become std::system_error, the type that open catches; a stream error
            // is given EBADMSG, a file error keeps its own number.
            throw std::system_error(EBADMSG, std::generic_category(), "reading the recording");
        } catch (const FileError& failure) {
            throw std::system_error(static_cast<int>(failure.os_error), std::generic_category(),
                                    "reading the recording");
        }
    }
    ssize_t got;
    do {
        // pread leaves the descriptor's file position alone, so reads at different offsets do not
        // disturb each other; a call interrupted by a signal is repeated.
        got = ::pread(part.fd, out, length, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw std::system_error(errno, std::generic_category(), "reading the recording");
    return static_cast<std::size_t>(got);
}

Recording::~Recording() {
    close();
}

void Recording::close() noexcept {
    for (RecordingPart& part : parts_) {
        if (part.fd >= 0) ::close(part.fd);
        part.fd = -1;
    }
    parts_.clear();
    names_.clear();
    total_bytes_ = 0;
}

uint64_t Recording::bytes_before(std::size_t part) const {
    uint64_t bytes = 0;
    // A number past the last part gives the total: with parts of 100 and 200 bytes, 1 gives 100,
    // and 2 or 5 gives 300.
    for (std::size_t i = 0; i < part && i < parts_.size(); ++i)
        bytes += parts_[i].size;
    return bytes;
}

bool Recording::open(const std::vector<std::string>& paths, std::string& error) {
    close();
    for (const std::string& path : paths) {
        RecordingPart part;
        part.path = path;
        part.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (part.fd >= 0 && ::fstat(part.fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(part.fd);
            part.fd = -1;
            // A directory can be opened read-only, so it is turned down here; errno is set after
            // ::close, which could overwrite it, and feeds the message below.
            errno = EISDIR;
        }
        if (part.fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            close();
            return false;
        }
        part.size = static_cast<uint64_t>(status.st_size);
        if (is_compressed_name(path)) {
            std::string why;
            part.compressed = ZstdFrameFile::open(part.fd, path, why);
            if (!part.compressed) {
                // This part is not in parts_ yet, so close() would miss its descriptor.
                error = "cannot read " + why;
                ::close(part.fd);
                close();
                return false;
            }
            part.size = part.compressed->content_size();
        }
        total_bytes_ += part.size;
        parts_.push_back(part);
    }
    // The channels: the samples of the first row, however far into the file
    // it lies (after thousands of comment lines, say); their names from the
    // text line right above it, if there is one.
    std::vector<std::string> header;
    int channels = 0;
    try {
        for (const RecordingPart& part : parts_) {
            ChunkedLines lines(part, 0, part.size, head_chunk_bytes);
            std::string_view line;
            uint64_t offset = 0;
            while (channels == 0 && lines.next(line, offset)) {
                if (begins_with_number(line)) {
                    // A row of 64 sample fields gives 50 channels; a count of 0 lets the search go
                    // on.
                    channels = std::min(count_sample_fields(line), max_channels);
                } else if (is_examined_line(line)) {
                    // A later text line replaces an earlier one, so the last before the row gives
                    // the names, even from an earlier part.
                    header = tab_fields(line);
                }
            }
            if (channels > 0) break;
        }
    } catch (const std::system_error& failure) {
        error = "cannot read " + parts_.front().path + ": " + failure.code().message();
        close();
        return false;
    }
    if (channels == 0) {
        error = parts_.empty() ? std::string("no file given") : parts_.front().path + " holds no rows of numbers";
        close();
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        // With two header fields and three channels, the third is named "channel 2".
        names_.push_back(static_cast<std::size_t>(c) < header.size() ? header[c] : "channel " + std::to_string(c));
    }
    return true;
}

} // namespace viewer
