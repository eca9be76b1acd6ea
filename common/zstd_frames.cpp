/*
 * Serves reads at any content offset of a file of zstd frames by decompressing only the frames a
 * request overlaps. open() walks the frame headers once through a temporary mapping and builds the
 * table; nothing here changes it afterwards, so read_at() searches it without a lock. read_at()
 * goes frame by frame, copying from a kept frame or else through decompress_frame(), which uses
 * pread and so leaves the descriptor's position alone. The mutex covers just the kept frames and
 * their use counter.
 */
#include "common/zstd_frames.h"

#include "common/file_error.h"
#include "common/zstd_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

struct ZstdFrameFile::Context {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ~Context() { ZSTD_freeDCtx(context); }
};

ZstdFrameFile::ZstdFrameFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

ZstdFrameFile::~ZstdFrameFile() = default;

std::unique_ptr<ZstdFrameFile> ZstdFrameFile::open(int fd, const std::string& name, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<ZstdFrameFile> file(new ZstdFrameFile(fd, name));
    const auto length = static_cast<std::size_t>(info.st_size);
    // An empty file gets an empty table and content size 0, so read_at() returns 0 for it; mmap
    // would refuse a length of 0.
    if (length == 0) return file;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    // Only the headers of the frames and of their blocks are touched.
    const auto* bytes = static_cast<const char*>(mapped);
    for (std::size_t at = 0; at < length;) {
        const std::size_t compressed = ZSTD_findFrameCompressedSize(bytes + at, length - at);
        const unsigned long long content = ZSTD_getFrameContentSize(bytes + at, length - at);
        if (ZSTD_isError(compressed) || content == ZSTD_CONTENTSIZE_ERROR || content == ZSTD_CONTENTSIZE_UNKNOWN) {
            error = name + ": not a compressed part whose frames tell their sizes";
            ::munmap(mapped, length);
            return nullptr;
        }
        // Frames of 100, 100 and 50 bytes begin at content offsets 0, 100 and 200, and
        // content_size_ ends at 250. The running sum keeps the table sorted by content_offset,
        // which the search in read_at() relies on.
        file->frames_.push_back(Frame{at, compressed, file->content_size_, content});
        file->content_size_ += content;
        at += compressed;
    }
    ::munmap(mapped, length);
    return file;
}

void ZstdFrameFile::decompress_frame(std::size_t index, std::vector<char>& content) const {
    // Each thread decompresses with a context and an input buffer of its
    // own, outside the lock: readers on several threads work in parallel.
    thread_local Context context;
    thread_local std::vector<char> input;
    if (context.context == nullptr) throw ZstdStreamError(name_ + ": zstd could not make a decompression context");
    const Frame& frame = frames_[index];
    input.resize(frame.compressed_size);
    std::size_t got = 0;
    while (got < input.size()) {
        const ssize_t n =
            ::pread(fd_, input.data() + got, input.size() - got, static_cast<off_t>(frame.compressed_offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw file_error_from_errno(errno, name_);
        // open() found this frame whole, so an end of file here means the file has become shorter
        // since.
        if (n == 0) throw ZstdStreamError(name_ + ": the compressed file ends inside a frame");
        got += static_cast<std::size_t>(n);
    }
    content.resize(frame.content_size);
    const std::size_t made =
        ZSTD_decompressDCtx(context.context, content.data(), content.size(), input.data(), input.size());
    if (ZSTD_isError(made)) throw ZstdStreamError(name_ + ": " + ZSTD_getErrorName(made));
    // read_at() copies by the size in the table, so a shorter result must not pass: the rest of
    // `content` could be bytes of an earlier frame.
    if (made != frame.content_size) throw ZstdStreamError(name_ + ": a frame is shorter than it says");
}

std::size_t ZstdFrameFile::read_at(char* out, std::size_t length, uint64_t offset) const {
    std::size_t copied = 0;
    std::vector<char> fresh;
    while (copied < length && offset < content_size_) {
        // The last frame that begins at or before the offset.
        const auto next = std::upper_bound(frames_.begin(), frames_.end(), offset,
                                           [](uint64_t at, const Frame& frame) { return at < frame.content_offset; });
        // With frames at 0, 100 and 200, offset 150 finds the frame at 200 and steps back to index
        // 1, 50 bytes in. A request for 80 bytes takes 50 there and 30 from the next frame in the
        // next round. The first frame begins at 0, so there is one to step back to.
        const auto index = static_cast<std::size_t>(next - frames_.begin()) - 1;
        const Frame& frame = frames_[index];
        const auto within = static_cast<std::size_t>(offset - frame.content_offset);
        const std::size_t take = std::min<std::size_t>(length - copied, frame.content_size - within);
        bool found = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++uses_;
            for (Kept& kept : kept_) {
                if (kept.index == index) {
                    kept.last_use = uses_;
                    std::memcpy(out + copied, kept.content.data() + within, take);
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            // Done without the lock, so two threads that miss the same frame may both decompress
            // it and keep it twice; a lookup stops at the first match.
            decompress_frame(index, fresh);
            std::memcpy(out + copied, fresh.data() + within, take);
            std::lock_guard<std::mutex> hold(lock_);
            Kept* slot = nullptr;
            if (kept_.size() < kept_frames) {
                kept_.emplace_back();
                slot = &kept_.back();
            } else {
                // All places are taken: the frame whose last use is oldest gives way.
                slot = &*std::min_element(kept_.begin(), kept_.end(),
                                          [](const Kept& a, const Kept& b) { return a.last_use < b.last_use; });
            }
            slot->index = index;
            slot->last_use = ++uses_;
            // The copy to `out` must come before this swap, which leaves `fresh` with the replaced
            // frame's old buffer, to be resized for the next miss of this call.
            slot->content.swap(fresh);
        }
        copied += take;
        offset += take;
    }
    return copied;
}
