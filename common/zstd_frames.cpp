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

ZstdFrameFile::ZstdFrameFile(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), context_(std::make_unique<Context>()) {}

ZstdFrameFile::~ZstdFrameFile() = default;

std::unique_ptr<ZstdFrameFile> ZstdFrameFile::open(int fd, const std::string& name, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<ZstdFrameFile> file(new ZstdFrameFile(fd, name));
    if (file->context_->context == nullptr) {
        error = name + ": zstd could not make a decompression context";
        return nullptr;
    }
    const auto length = static_cast<std::size_t>(info.st_size);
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
        file->frames_.push_back(Frame{at, compressed, file->content_size_, content});
        file->content_size_ += content;
        at += compressed;
    }
    ::munmap(mapped, length);
    return file;
}

const std::vector<char>& ZstdFrameFile::frame_content(std::size_t index) const {
    ++uses_;
    Kept* slot = nullptr;
    for (Kept& kept : kept_) {
        if (kept.index == index) {
            kept.last_use = uses_;
            return kept.content;
        }
        if (slot == nullptr || kept.last_use < slot->last_use) slot = &kept;
    }
    if (kept_.size() < kept_frames) {
        kept_.emplace_back();
        slot = &kept_.back();
    }
    const Frame& frame = frames_[index];
    input_.resize(frame.compressed_size);
    std::size_t got = 0;
    while (got < input_.size()) {
        const ssize_t n =
            ::pread(fd_, input_.data() + got, input_.size() - got, static_cast<off_t>(frame.compressed_offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw file_error_from_errno(errno, name_);
        if (n == 0) throw ZstdStreamError(name_ + ": the compressed file ends inside a frame");
        got += static_cast<std::size_t>(n);
    }
    slot->index = SIZE_MAX;
    slot->content.resize(frame.content_size);
    const std::size_t made = ZSTD_decompressDCtx(context_->context, slot->content.data(), slot->content.size(),
                                                 input_.data(), input_.size());
    if (ZSTD_isError(made)) throw ZstdStreamError(name_ + ": " + ZSTD_getErrorName(made));
    if (made != frame.content_size) throw ZstdStreamError(name_ + ": a frame is shorter than it says");
    slot->index = index;
    slot->last_use = uses_;
    return slot->content;
}

std::size_t ZstdFrameFile::read_at(char* out, std::size_t length, uint64_t offset) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t copied = 0;
    while (copied < length && offset < content_size_) {
        // The last frame that begins at or before the offset.
        const auto next = std::upper_bound(frames_.begin(), frames_.end(), offset,
                                           [](uint64_t at, const Frame& frame) { return at < frame.content_offset; });
        const auto index = static_cast<std::size_t>(next - frames_.begin()) - 1;
        const std::vector<char>& content = frame_content(index);
        const Frame& frame = frames_[index];
        const auto within = static_cast<std::size_t>(offset - frame.content_offset);
        const std::size_t take = std::min<std::size_t>(length - copied, frame.content_size - within);
        std::memcpy(out + copied, content.data() + within, take);
        copied += take;
        offset += take;
    }
    return copied;
}
