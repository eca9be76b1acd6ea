#pragma once
// Compressing a finished part of a file with zstd, so that a kill at any
// moment leaves a whole file: 'x.txt' is written to 'x.txt.zst.tmp', which is
// synced, read back and held to the part (its length and a checksum of every
// byte), then renamed to 'x.txt.zst'; only then is 'x.txt' removed. Until the
// rename the plain part is the only whole one; after it both are whole.
//
// The compressed file is a run of zstd frames of 1 MiB of the part each,
// with their content sizes and checksums, which every zstd tool reads; a
// reader may start at any frame (ZstdFrameTable).

#include <cstdint>
#include <string>

constexpr const char* compressed_part_suffix = ".zst";
constexpr const char* unfinished_part_suffix = ".zst.tmp";
constexpr std::size_t part_frame_bytes = 1 << 20;

struct CompressedPart {
    uint64_t plain_bytes = 0;
    uint64_t compressed_bytes = 0;
};

// True when `plain_name` now is `plain_name + ".zst"`. Otherwise false with
// the reason in `error`; the plain part is then as it was and no
// unfinished file is left (unless the process dies meanwhile: the next
// call for the part replaces it).
bool compress_part(const std::string& plain_name, int level, CompressedPart& result, std::string& error);

// True for a name that ends with ".zst".
bool is_compressed_name(const std::string& name);
