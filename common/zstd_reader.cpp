/*
 * Turns a zstd file into its content through one fixed input buffer, and sums content sizes from
 * the headers without decompressing. ZstdStream::read() refills the buffer only when its bytes are
 * used up and the context holds no output back, and carries its position and frame state from call
 * to call. It reads from the descriptor's current position and moves it, whereas
 * zstd_content_size() maps the file and leaves the position alone.
 */
#include "common/zstd_reader.h"

#include "common/file_error.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <cerrno>

struct ZstdStream::Context {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ~Context() { ZSTD_freeDCtx(context); }
};

ZstdStream::ZstdStream(int descriptor, std::string name)
    : fd_(descriptor), name_(std::move(name)), context_(std::make_unique<Context>()), input_(ZSTD_DStreamInSize()) {
    if (context_->context == nullptr) throw ZstdStreamError(name_ + ": zstd could not make a decompression context");
}

ZstdStream::~ZstdStream() = default;

std::size_t ZstdStream::read(char* out, std::size_t capacity) {
    ZSTD_outBuffer output{out, capacity, 0};
    // Input such as a lone frame header may yield no content; the loop goes on then, because
    // returning 0 would mean the end.
    while (output.pos == 0 && capacity > 0) {
        if (input_pos_ == input_end_ && !output_pending_) {
            ssize_t n = 0;
            do {
                n = ::read(fd_, input_.data(), input_.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) throw file_error_from_errno(errno, name_);
            if (n == 0) {
                // Zstd returns 0 once a frame is fully decoded and flushed, so any other kept
                // value means the file stopped midway.
                if (frame_pending_ != 0) throw ZstdStreamError(name_ + ": the compressed file ends inside a frame");
                return 0;
            }
            input_pos_ = 0;
            input_end_ = static_cast<std::size_t>(n);
        }
        ZSTD_inBuffer input{input_.data(), input_end_, input_pos_};
        const std::size_t hint = ZSTD_decompressStream(context_->context, &output, &input);
        if (ZSTD_isError(hint)) throw ZstdStreamError(name_ + ": " + ZSTD_getErrorName(hint));
        // A call that took and gave nothing (a flush after a frame's end)
        // says only what the next frame needs.
        if (input.pos > input_pos_ || output.pos > 0) frame_pending_ = hint;
        input_pos_ = input.pos;
        // A full output may leave decompressed bytes inside the context.
        output_pending_ = output.pos == output.size;
    }
    return output.pos;
}

// On false, `content_size` may be untouched or hold the sum of the frames before the bad one, so
// use it only on true. An empty file counts as known, with size 0.
bool zstd_content_size(int descriptor, uint64_t& content_size) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto length = static_cast<std::size_t>(info.st_size);
    content_size = 0;
    if (length == 0) return true;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED) return false;
    const auto* bytes = static_cast<const char*>(mapped);
    bool known = true;
    for (std::size_t at = 0; at < length && known;) {
        // Only the headers of the frames and their blocks are touched.
        const std::size_t frame = ZSTD_findFrameCompressedSize(bytes + at, length - at);
        const unsigned long long size = ZSTD_getFrameContentSize(bytes + at, length - at);
        if (ZSTD_isError(frame) || size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) {
            known = false;
        } else {
            content_size += size;
        }
        // After an error `frame` is an error code and not a size, so the walk jumps to the end
        // instead of adding it.
        at += ZSTD_isError(frame) ? length : frame;
    }
    ::munmap(mapped, length);
    return known;
}
