#include "common/zstd_part.h"

#include "common/zstd_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// A checksum of every byte, eight at a time: enough to tell a read-back
// that differs from the part, at the speed of the copy.
class PartChecksum {
public:
    void add(const char* bytes, std::size_t length) {
        std::size_t i = 0;
        for (; i < length && filled_ > 0; ++i) {
            pending_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * filled_);
            if (++filled_ == 8) mix();
        }
        for (; i + 8 <= length; i += 8) {
            std::memcpy(&pending_, bytes + i, 8); // little-endian: the same as byte by byte
            mix();
        }
        for (; i < length; ++i) {
            pending_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * filled_);
            if (++filled_ == 8) mix();
        }
    }
    uint64_t value() {
        if (filled_ > 0) mix();
        return state_ ^ (state_ >> 29);
    }

private:
    void mix() {
        state_ = (state_ ^ pending_) * 0x9E3779B97F4A7C15ull;
        state_ ^= state_ >> 31;
        pending_ = 0;
        filled_ = 0;
    }
    uint64_t state_ = 0x243F6A8885A308D3ull;
    uint64_t pending_ = 0;
    int filled_ = 0;
};

std::string system_text(const char* what, const std::string& name, int error_number) {
    return std::string(what) + " " + name + ": " + std::strerror(error_number);
}

// Reads until `length` bytes are in or the file ends; -1 with errno on failure.
ssize_t read_full(int fd, char* out, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, out + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool write_full(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The directory's entries reach the disk: a rename or removal survives a power cut.
void sync_directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// 0, or the system's error number (EEXIST when `target` is there).
int rename_without_replacing(const std::string& from, const std::string& target) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), target.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct CompressionContext {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ~CompressionContext() { ZSTD_freeCCtx(context); }
};

// Writes the frames of `plain` to `out`; the part's length and checksum.
bool write_frames(int plain, int out, int level, const std::string& plain_name, const std::string& temp_name,
                  uint64_t& length, uint64_t& checksum, uint64_t& written, std::string& error) {
    CompressionContext compression;
    if (compression.context == nullptr) {
        error = "zstd could not make a compression context";
        return false;
    }
    ZSTD_CCtx_setParameter(compression.context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(compression.context, ZSTD_c_checksumFlag, 1);
    std::vector<char> input(part_frame_bytes);
    std::vector<char> output(ZSTD_compressBound(part_frame_bytes));
    PartChecksum sum;
    length = 0;
    written = 0;
    for (;;) {
        const ssize_t got = read_full(plain, input.data(), input.size());
        if (got < 0) {
            error = system_text("Reading", plain_name, errno);
            return false;
        }
        if (got == 0 && length > 0) break;
        const auto size = static_cast<std::size_t>(got);
        sum.add(input.data(), size);
        const std::size_t made = ZSTD_compress2(compression.context, output.data(), output.size(), input.data(), size);
        if (ZSTD_isError(made)) {
            error = std::string("zstd: ") + ZSTD_getErrorName(made);
            return false;
        }
        if (!write_full(out, output.data(), made)) {
            error = system_text("Writing", temp_name, errno);
            return false;
        }
        length += size;
        written += made;
        if (size < input.size()) break; // an empty part still gets one (empty) frame
    }
    checksum = sum.value();
    return true;
}

// Reads `temp_name` back through the decompressor: true when it gives
// exactly `length` bytes with `checksum`.
bool verify_frames(const std::string& temp_name, uint64_t length, uint64_t checksum, std::string& error) {
    Descriptor in;
    in.fd = ::open(temp_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        error = system_text("Reading back", temp_name, errno);
        return false;
    }
    ZstdStream stream(in.fd, temp_name);
    std::vector<char> buffer(part_frame_bytes);
    PartChecksum sum;
    uint64_t got = 0;
    try {
        for (std::size_t n; (n = stream.read(buffer.data(), buffer.size())) > 0;) {
            sum.add(buffer.data(), n);
            got += n;
        }
    } catch (const ZstdStreamError& failure) {
        error = failure.what();
        return false;
    }
    if (got != length || sum.value() != checksum) {
        error = "the compressed part " + temp_name + " does not read back as the part";
        return false;
    }
    return true;
}

} // namespace

bool is_compressed_name(const std::string& name) {
    const std::size_t suffix = std::strlen(compressed_part_suffix);
    return name.size() > suffix && name.compare(name.size() - suffix, suffix, compressed_part_suffix) == 0;
}

bool compress_part(const std::string& plain_name, int level, CompressedPart& result, std::string& error) {
    const std::string temp_name = plain_name + unfinished_part_suffix;
    const std::string final_name = plain_name + compressed_part_suffix;
    Descriptor plain;
    plain.fd = ::open(plain_name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (plain.fd < 0 || ::fstat(plain.fd, &info) != 0) {
        error = system_text("Opening", plain_name, errno);
        return false;
    }
    uint64_t length = 0, checksum = 0, written = 0;
    {
        Descriptor out;
        out.fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
        if (out.fd < 0) {
            error = system_text("Creating", temp_name, errno);
            return false;
        }
        const bool written_whole =
            write_frames(plain.fd, out.fd, level, plain_name, temp_name, length, checksum, written, error);
        // The compressed part keeps the time of the part: its last line.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (!written_whole || ::futimens(out.fd, times) != 0 || ::fsync(out.fd) != 0) {
            if (written_whole) error = system_text("Syncing", temp_name, errno);
            ::unlink(temp_name.c_str());
            return false;
        }
    }
    if (length != static_cast<uint64_t>(info.st_size)) {
        error = "the part " + plain_name + " changed while it was compressed";
        ::unlink(temp_name.c_str());
        return false;
    }
    if (!verify_frames(temp_name, length, checksum, error)) {
        ::unlink(temp_name.c_str());
        return false;
    }
    if (const int rename_error = rename_without_replacing(temp_name, final_name); rename_error != 0) {
        ::unlink(temp_name.c_str());
        if (rename_error != EEXIST) {
            error = system_text("Renaming", temp_name, rename_error);
            return false;
        }
        // A compressed part of this name is there already (a run killed
        // between the rename and the removal): it is never replaced, and
        // the plain part goes only when that one reads back as it.
        if (!verify_frames(final_name, length, checksum, error)) {
            error = final_name + " exists and is not this part";
            return false;
        }
        std::error_code ignored;
        written = std::filesystem::file_size(final_name, ignored);
    }
    sync_directory_of(final_name);
    if (::unlink(plain_name.c_str()) != 0) {
        error = system_text("Removing", plain_name, errno);
        return false; // both are whole; the next run removes the plain one
    }
    sync_directory_of(plain_name);
    result.plain_bytes = length;
    result.compressed_bytes = written;
    return true;
}
