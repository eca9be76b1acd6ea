// Compressing a finished part: what comes back reads as the part, byte for
// byte; a failure leaves the part as it was; a kill at any moment leaves a
// whole file, plain or compressed; damaged compressed files are refused.
#include "common/zstd_part.h"
#include "common/zstd_frames.h"
#include "common/zstd_reader.h"
#include "tests/support/folder_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Rows as a raw data file has them, varied enough not to compress to nothing.
std::string raw_rows(std::size_t bytes) {
    std::string text;
    std::mt19937 random(7);
    while (text.size() < bytes) {
        text +=
            std::to_string(static_cast<int>(random() % 4096) - 2048) + "\t" + std::to_string(random() % 300) + "\t\r\n";
    }
    text.resize(bytes);
    return text;
}

// The content of a compressed file, read as the checker reads it.
std::string decompressed(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    std::string text;
    ZstdStream stream(fd, name);
    char buffer[4096]; // small reads: frames end inside them
    try {
        for (std::size_t n; (n = stream.read(buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return text;
}

class PartCompression : public FolderTest {
protected:
    PartCompression() : FolderTest("zstd-part") {}
    void SetUp() override {
        FolderTest::SetUp();
        dir_ = folder.string();
    }
    static std::string read_all(const std::string& name) { return read_file(name); }
    static void write_all(const std::string& name, const std::string& bytes) { write_file(name, bytes); }
    std::string dir_;
};

TEST_F(PartCompression, ReadsBackAsThePartAndKeepsItsTime) {
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    // Empty, within one frame, exactly one frame, across frames.
    for (const Case& c : {Case{"empty", 0}, Case{"small", 1000}, Case{"one frame", part_frame_bytes},
                          Case{"frames", part_frame_bytes * 5 / 2}}) {
        SCOPED_TRACE(c.name);
        const std::string part = dir_ + "/raw_20240115_140305.txt";
        const std::string content = raw_rows(c.bytes);
        write_all(part, content);
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);

        CompressedPart result;
        std::string error;
        ASSERT_TRUE(compress_part(part, 3, result, error)) << error;
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_FALSE(std::filesystem::exists(part + ".zst.tmp"));
        const std::string compressed = part + ".zst";
        EXPECT_EQ(decompressed(compressed), content);
        EXPECT_EQ(result.plain_bytes, c.bytes);
        EXPECT_EQ(result.compressed_bytes, std::filesystem::file_size(compressed));
        if (c.bytes > 1000) {
            EXPECT_LT(result.compressed_bytes * 2, result.plain_bytes);
        }
        uint64_t size = 0;
        const int fd = ::open(compressed.c_str(), O_RDONLY);
        EXPECT_TRUE(zstd_content_size(fd, size));
        EXPECT_EQ(size, c.bytes);
        // Read anywhere: inside a frame, across the end of one, past the end.
        std::string why;
        const std::unique_ptr<ZstdFrameFile> frames = ZstdFrameFile::open(fd, compressed, why);
        ASSERT_NE(frames, nullptr) << why;
        EXPECT_EQ(frames->content_size(), c.bytes);
        for (uint64_t at : {uint64_t{0}, uint64_t{part_frame_bytes - 10}, uint64_t{c.bytes / 3}, uint64_t{c.bytes}}) {
            std::string buffer(100, '\0');
            buffer.resize(frames->read_at(buffer.data(), buffer.size(), at));
            EXPECT_EQ(buffer, at < c.bytes ? content.substr(at, 100) : "") << at;
        }
        ::close(fd);
        struct stat info {};
        ASSERT_EQ(::stat(compressed.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
        std::filesystem::remove(compressed);
    }
}

TEST_F(PartCompression, AFailureLeavesThePartAsItWas) {
    const std::string part = dir_ + "/out_20240115_140305.txt";
    const std::string content = raw_rows(5000);
    write_all(part, content);
    // The unfinished file's name is taken by a folder: it cannot be made.
    std::filesystem::create_directory(part + ".zst.tmp");
    CompressedPart result;
    std::string error;
    EXPECT_FALSE(compress_part(part, 3, result, error));
    EXPECT_NE(error.find(part + ".zst.tmp"), std::string::npos) << error;
    EXPECT_EQ(read_all(part), content);
    EXPECT_FALSE(std::filesystem::exists(part + ".zst"));

    // A compressed part of that name that holds something else is never replaced.
    std::filesystem::remove(part + ".zst.tmp");
    const std::string other = dir_ + "/other_20240115_140305.txt";
    write_all(other, "something else\r\n");
    ASSERT_TRUE(compress_part(other, 3, result, error)) << error;
    std::filesystem::rename(other + ".zst", part + ".zst");
    EXPECT_FALSE(compress_part(part, 3, result, error));
    EXPECT_EQ(read_all(part), content);
    EXPECT_EQ(decompressed(part + ".zst"), "something else\r\n");

    EXPECT_FALSE(compress_part(dir_ + "/missing.txt", 3, result, error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;
}

// A child compresses, the parent kills it at a random moment of the work:
// afterwards the part is whole, plain or compressed or both, and the next
// attempt (the next run) finishes the job.
TEST_F(PartCompression, AKillAtAnyMomentLeavesAWholePart) {
    const std::string original = raw_rows(6 * part_frame_bytes);
    const std::string part = dir_ + "/raw_20240115_140305.txt";
    const std::string compressed = part + ".zst";
    // How long one compression takes here, for the range of the kills.
    write_all(part, original);
    const auto began = std::chrono::steady_clock::now();
    CompressedPart result;
    std::string error;
    ASSERT_TRUE(compress_part(part, 3, result, error)) << error;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    std::filesystem::remove(compressed);

    std::mt19937 random(2027);
    std::uniform_int_distribution<long> moment(0, took.count() * 2);
    int plain_only = 0, both = 0, compressed_only = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        write_all(part, original);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CompressedPart made;
            std::string why;
            ::_exit(compress_part(part, 3, made, why) ? 0 : 1);
        }
        ::usleep(static_cast<useconds_t>(moment(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const bool has_plain = std::filesystem::exists(part);
        const bool has_compressed = std::filesystem::exists(compressed);
        ASSERT_TRUE(has_plain || has_compressed) << "neither file is left";
        if (has_plain) {
            EXPECT_EQ(read_all(part), original);
        }
        if (has_compressed) {
            EXPECT_EQ(decompressed(compressed), original);
        }
        plain_only += has_plain && !has_compressed;
        both += has_plain && has_compressed;
        compressed_only += !has_plain && has_compressed;

        if (has_plain) {
            ASSERT_TRUE(compress_part(part, 3, result, error)) << error;
        }
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_EQ(decompressed(compressed), original);
        std::filesystem::remove(compressed);
        std::filesystem::remove(part + ".zst.tmp");
    }
    // Some kills fell inside the work (however busy the machine, the first
    // moments of the range are).
    EXPECT_GT(plain_only + both, 0) << compressed_only << " kills after the end";
}

TEST_F(PartCompression, DamagedCompressedFilesAreRefused) {
    const std::string part = dir_ + "/raw_20240115_140305.txt";
    write_all(part, raw_rows(3 * part_frame_bytes));
    CompressedPart result;
    std::string error;
    ASSERT_TRUE(compress_part(part, 3, result, error)) << error;
    const std::string good = read_all(part + ".zst");

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x5a);
    for (const Case& c : {Case{"cut short", good.substr(0, good.size() - 100)}, Case{"a byte changed", flipped},
                          Case{"not zstd", "12\t34\t\r\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string damaged = dir_ + "/damaged.txt.zst";
        write_all(damaged, c.bytes);
        EXPECT_THROW(decompressed(damaged), ZstdStreamError);
    }
}

} // namespace
