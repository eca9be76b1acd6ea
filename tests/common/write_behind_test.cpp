// TextFile with write-behind: the bytes and their order as without it, every
// call that looks at the file first waits for the buffers in flight, a write
// error comes back at the next call and stays, and the writer thread ends
// with the file.
#include "common/text_file.h"

#include "temp_dir.h"
#include "tests/support/tiny_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using open_mode::create;
using open_mode::no_truncate;
using open_mode::read_write;
using open_mode::share_deny_write;
using open_mode::text;

constexpr unsigned stream_modes = read_write | create | no_truncate | share_deny_write;

class WriteBehindTest : public TempDirTest {
protected:
    template <typename Action>
    static FileError raised_by(Action action) {
        try {
            action();
        } catch (const FileError& error) {
            return error;
        }
        ADD_FAILURE() << "no FileError raised";
        return {};
    }

    static std::size_t threads_of_this_process() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    }
};

// Deterministic pieces of text: lines of 0 to 299 bytes with a running number.
std::string piece(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = (seed >> 8) % 300;
    std::string text = std::to_string(seed) + ":";
    while (text.size() < length)
        text += static_cast<char>('a' + text.size() % 26);
    return text + "\n";
}

std::string as_text_mode(const std::string& bytes) {
    std::string converted;
    for (char c : bytes) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

struct OrderCase {
    const char* what;
    unsigned modes;
    std::size_t buffer; // 0: no write-behind
    std::size_t ring;
};

// Lines, pieces longer than a buffer, whole buffers passed on as they are
// and buffers of another size, with flushes and length readings between
// them (as the ends of blocks do), arrive byte for byte and in order.
TEST_F(WriteBehindTest, BytesArriveExactlyAndInOrderAcrossManyBuffers) {
    const std::vector<OrderCase> cases = {
        {"synchronous", stream_modes, 0, 0},
        {"double buffering", stream_modes, 4096, 1},
        {"a ring of three", stream_modes, 4096, 3},
        {"text mode", stream_modes | text, 4096, 2},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = path(std::string(c.what) + ".txt");
        write_all(name, "kept\r\n");
        std::string expected = "kept\r\n";
        const auto add = [&](const std::string& bytes) { expected += (c.modes & text) ? as_text_mode(bytes) : bytes; };

        TextFile file(name, c.modes);
        file.seek_to_end();
        if (c.buffer > 0) file.write_behind(c.buffer, c.ring);
        EXPECT_EQ(file.writes_behind(), c.buffer > 0);
        std::vector<char> whole(c.buffer > 0 ? c.buffer : 4096);
        std::vector<char> other_size(1000);
        uint32_t seed = 1;
        for (int step = 0; step < 12000; ++step) {
            const std::string line = piece(seed);
            switch (step % 500) {
            case 100: { // longer than a buffer
                const std::string long_piece(3 * whole.size() + 17, static_cast<char>('A' + step % 26));
                file.write(long_piece);
                add(long_piece);
                break;
            }
            case 200:
            case 201: { // a whole buffer handed on; another one comes back
                const std::size_t used = whole.size() - 5 * static_cast<std::size_t>(step % 2);
                for (std::size_t i = 0; i < used; ++i)
                    whole[i] = static_cast<char>('0' + (i + static_cast<std::size_t>(step)) % 10);
                const std::string bytes(whole.data(), used);
                file.write_buffer(whole, used);
                EXPECT_EQ(whole.size(), c.buffer > 0 ? c.buffer : 4096);
                add(bytes);
                break;
            }
            case 300: { // a buffer of another size is copied
                std::fill(other_size.begin(), other_size.end(), 'o');
                file.write_buffer(other_size, 600);
                add(std::string(600, 'o'));
                break;
            }
            case 499: // the end of a block: everything so far is in the file
                file.flush();
                ASSERT_EQ(read_all(name), expected) << "step " << step;
                break;
            default:
                file.write(line);
                add(line);
            }
            if (step % 1000 == 777) { // between ends of blocks: buffers in flight
                EXPECT_EQ(file.length(), static_cast<long long>(expected.size())) << "step " << step;
                EXPECT_EQ(file.position(), static_cast<long long>(expected.size())) << "step " << step;
            }
        }
        file.close();
        EXPECT_FALSE(file.writes_behind());
        EXPECT_EQ(read_all(name), expected);
    }
}

// A full disk under a file with write-behind: the next call raises the
// error (at most a few buffers after the bytes that failed), the file holds
// exactly what was written before the failure, and nothing follows behind a
// gap even when room comes back: every later call raises the same error.
TEST_F(WriteBehindTest, AWriteErrorComesBackAtTheNextCallAndStays) {
    TinyDisk disk(path("small"), "128k");
    REQUIRE_TINY_DISK(disk);
    const std::string other = disk.path("other.bin");
    write_all(other, std::string(64 * 1024, 'x'));
    const std::string name = disk.path("out.txt");
    constexpr std::size_t buffer = 8192;
    constexpr std::size_t ring = 2;

    TextFile file(name, stream_modes);
    file.write_behind(buffer, ring);
    std::string written;
    uint32_t seed = 7;
    FileError error;
    bool raised = false;
    while (!raised && written.size() < 1024 * 1024) {
        const std::string line = piece(seed);
        try {
            file.write(line);
            written += line;
        } catch (const FileError& failure) {
            error = failure;
            raised = true;
        }
    }
    ASSERT_TRUE(raised) << "no error after " << written.size() << " bytes";
    EXPECT_EQ(error.cause, cause_disk_full);
    EXPECT_EQ(error.os_error, ENOSPC);
    EXPECT_EQ(error.file_name, name);
    EXPECT_EQ(os_error_text(error), "OS error 28 for file " + name + ":  The disk is full.");

    const std::string on_disk = read_all(name);
    EXPECT_GT(on_disk.size(), 0u);
    EXPECT_EQ(on_disk, written.substr(0, on_disk.size())) << "the file is a prefix of what was written";
    EXPECT_LE(written.size(), on_disk.size() + (ring + 1) * buffer) << "the error came back late";

    std::filesystem::remove(other); // room again: still nothing more goes to the file
    for (const char* call : {"write", "flush", "length", "close"}) {
        SCOPED_TRACE(call);
        const FileError again = raised_by([&] {
            const std::string c = call;
            if (c == "write") file.write("late\n");
            if (c == "flush") file.flush();
            if (c == "length") file.length();
            if (c == "close") file.close();
        });
        EXPECT_EQ(again.os_error, ENOSPC);
        EXPECT_EQ(again.file_name, name);
    }
    EXPECT_FALSE(file.is_open());
    EXPECT_NO_THROW(file.close());
    EXPECT_EQ(read_all(name), on_disk);
}

// Close, abort and the destructor write out what is in flight and end the
// writer thread; a second close does nothing; the file opens again without
// write-behind unless asked.
TEST_F(WriteBehindTest, ShutdownWritesWhatIsInFlightAndEndsTheThread) {
    const std::size_t threads_before = threads_of_this_process();
    const std::string big(100000, 'b');
    {
        TextFile scoped(path("scoped.txt"), stream_modes);
        scoped.write_behind(4096);
        EXPECT_EQ(threads_of_this_process(), threads_before + 1);
        scoped.write(big);
    }
    EXPECT_EQ(read_all(path("scoped.txt")), big);
    EXPECT_EQ(threads_of_this_process(), threads_before);

    TextFile file(path("closed.txt"), stream_modes);
    file.write_behind(4096);
    file.write(big);
    file.close();
    EXPECT_EQ(threads_of_this_process(), threads_before);
    EXPECT_EQ(read_all(path("closed.txt")), big);
    EXPECT_NO_THROW(file.close());
    file.abort();
    EXPECT_EQ(raised_by([&] { file.write_behind(4096); }).cause, cause_invalid_file);

    file.open(path("closed.txt"), stream_modes);
    EXPECT_FALSE(file.writes_behind());
    file.write_behind(4096);
    file.seek_to_end();
    file.write("end");
    file.abort();
    EXPECT_EQ(threads_of_this_process(), threads_before);
    EXPECT_EQ(read_all(path("closed.txt")), big + "end");
}

} // namespace
