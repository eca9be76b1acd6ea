// LineReader on real files with tiny blocks, so that lines cross block
// boundaries and outgrow the buffer.

#include "kolvex/line_reader.h"
#include "common/file_error.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Puts the bytes into a real file. The folder must be declared before the path: members are
// initialised in declaration order, and the path is what folder.write returns.
struct TempFile {
    TempFolder folder{"kolvex-reader"};
    std::string path;
    explicit TempFile(const std::string& bytes) : path(folder.write("input", bytes)) {}
};

// Reads a file to its end with the given block size. Each line is copied into a string of its own,
// so no result depends on a view outliving the next call of next().
std::vector<std::string> read_all(const std::string& bytes, std::size_t block,
                                  std::vector<uint64_t>* positions = nullptr) {
    TempFile file(bytes);
    LineReader reader(block);
    int error = 0;
    EXPECT_TRUE(reader.open(file.path, error));
    EXPECT_EQ(reader.length_at_open(), bytes.size());
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
        // The position after a line counts its line ending too, although the line's text leaves it
        // out.
        if (positions != nullptr) positions->push_back(reader.position());
    }
    return lines;
}

TEST(LineReader, LinesAcrossBlocksOfEverySize) {
    // The positions add up as 4 ("ab" and CR LF), 4 + 15 = 19, 20, 22, 26 and 26 + 3 = 29. Only a
    // CR directly before a line feed is dropped: the one inside "x\ry" and the one at the very end
    // stay.
    const std::string bytes = std::string("ab\r\ncdefghijklmnop\n\n\r\nx\ry\n", 26) + std::string(1, '\0') + "z\r";
    const std::vector<std::string> expected{"ab", "cdefghijklmnop", "", "", "x\ry", std::string("\0z\r", 3)};
    // Block size 1 puts CR and LF into different blocks; the largest takes the whole file at once.
    for (std::size_t block : {1, 2, 3, 5, 16, 1 << 20}) {
        std::vector<uint64_t> positions;
        EXPECT_EQ(read_all(bytes, block, &positions), expected) << "block " << block;
        EXPECT_EQ(positions, (std::vector<uint64_t>{4, 19, 20, 22, 26, 29})) << "block " << block;
    }
}

TEST(LineReader, LongLineOutgrowsTheBuffer) {
    const std::string long_line(100000, 'q');
    EXPECT_EQ(read_all(long_line + "\nend", 64), (std::vector<std::string>{long_line, "end"}));
}

TEST(LineReader, EmptyFileHasNoLine) {
    EXPECT_TRUE(read_all("", 8).empty());
}

TEST(LineReader, ReadFailureRaisesFileError) {
    LineReader reader(16);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    reader.attach(fds[1], "write end"); // reading the write end of a pipe fails with EBADF
    std::string_view line;
    // Caught by hand rather than with EXPECT_THROW, because the error's fields are checked as
    // well.
    try {
        reader.next(line);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.os_error, EBADF);
        EXPECT_EQ(error.file_name, "write end");
    }
    ::close(fds[1]);
}

} // namespace
