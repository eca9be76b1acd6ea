#pragma once
// Reading a compressed part anywhere, as pread reads a plain file: the part
// is a run of zstd frames that each tell their content size (compress_part
// writes one per MiB), so a table of the frames, made once from their
// headers, leads from a content offset to the one frame that holds it, and
// only that frame is decompressed. Memory stays at a frame or two whatever
// the part's size, and nothing is written anywhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZstdFrameFile {
public:
    // The frame table of the compressed file open at `fd`, which stays the
    // caller's and must stay open. Null with the reason in `error` when a
    // frame does not tell its content size or the file is damaged.
    static std::unique_ptr<ZstdFrameFile> open(int fd, const std::string& name, std::string& error);
    ~ZstdFrameFile();
    ZstdFrameFile(const ZstdFrameFile&) = delete;
    ZstdFrameFile& operator=(const ZstdFrameFile&) = delete;

    uint64_t content_size() const { return content_size_; }
    // Up to `length` bytes of the content from `offset`; fewer only at its
    // end, 0 at or past it. Any thread. Raises ZstdStreamError for a frame
    // that does not decompress, FileError when reading fails.
    std::size_t read_at(char* out, std::size_t length, uint64_t offset) const;

private:
    struct Frame {
        uint64_t compressed_offset = 0;
        uint64_t compressed_size = 0;
        uint64_t content_offset = 0;
        uint64_t content_size = 0;
    };
    struct Context;
    ZstdFrameFile(int fd, std::string name);
    // Decompresses frame `index` into `content`; no lock held.
    void decompress_frame(std::size_t index, std::vector<char>& content) const;

    int fd_;
    std::string name_;
    std::vector<Frame> frames_;
    uint64_t content_size_ = 0;
    // Readers on several threads (the viewer's index) each read on through
    // their own frames: a few of the last frames are kept.
    static constexpr std::size_t kept_frames = 8;
    struct Kept {
        std::size_t index = SIZE_MAX;
        uint64_t last_use = 0;
        std::vector<char> content;
    };
    mutable std::mutex lock_; // guards the frames kept and their use counts
    mutable std::vector<Kept> kept_;
    mutable uint64_t uses_ = 0;
};
