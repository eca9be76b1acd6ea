// The compression of one finished part, as the PartKeeper does it: prints
// "plain_bytes compressed_bytes ratio compress_MB_per_s read_MB_per_s" for
// a copy of the part (compressed, synced, read back and verified, then the
// plain copy removed) and for reading the compressed part back as the
// checker does (streaming decompression).
//   part_compression <part> <level> <scratch folder>

#include "common/stopwatch.h"
#include "common/zstd_part.h"
#include "common/zstd_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: part_compression <part> <level> <scratch folder>\n");
        return 2;
    }
    const std::string copy = std::string(argv[3]) + "/part_20270103_120000.txt";
    std::filesystem::remove(copy + compressed_part_suffix);
    std::filesystem::copy_file(argv[1], copy, std::filesystem::copy_options::overwrite_existing);
    CompressedPart made;
    std::string error;
    Stopwatch clock(unit_seconds);
    if (!compress_part(copy, std::atoi(argv[2]), made, error)) {
        std::fprintf(stderr, "part_compression: %s\n", error.c_str());
        return 1;
    }
    const double compress_s = clock.elapsed();
    const std::string compressed = copy + compressed_part_suffix;
    const int fd = ::open(compressed.c_str(), O_RDONLY | O_CLOEXEC);
    ZstdStream stream(fd, compressed);
    std::vector<char> buffer(1 << 20);
    uint64_t read = 0;
    clock.restart();
    for (std::size_t n; (n = stream.read(buffer.data(), buffer.size())) > 0;)
        read += n;
    const double read_s = clock.elapsed();
    ::close(fd);
    std::filesystem::remove(compressed);
    if (read != made.plain_bytes) {
        std::fprintf(stderr, "part_compression: read back %llu of %llu bytes\n", static_cast<unsigned long long>(read),
                     static_cast<unsigned long long>(made.plain_bytes));
        return 1;
    }
    std::printf("%llu %llu %.2f %.0f %.0f\n", static_cast<unsigned long long>(made.plain_bytes),
                static_cast<unsigned long long>(made.compressed_bytes),
                static_cast<double>(made.plain_bytes) / static_cast<double>(made.compressed_bytes),
                static_cast<double>(made.plain_bytes) / compress_s / 1e6, static_cast<double>(read) / read_s / 1e6);
    return 0;
}
