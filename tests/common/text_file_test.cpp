/*
 * Checks TextFile and write_text_file on real files: line ends, line reading, share modes,
 * retries, error causes, and write-behind through a second thread. TextFile reports failures by
 * throwing FileError, which raised_by turns into a value to compare, while write_text_file returns
 * false and fills a text. Written bytes may wait in a buffer, so tests flush, sync or close before
 * they look at the file with read_file. The write-behind tests build the expected contents beside
 * the calls and compare both byte for byte.
 */
#include "common/text_file.h"

#include "tests/support/folder_test.h"
#include "tests/support/tiny_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using open_mode::create;
using open_mode::no_truncate;
using open_mode::read;
using open_mode::read_write;
using open_mode::share_deny_none;
using open_mode::share_deny_write;
using open_mode::share_exclusive;
using open_mode::text;
using open_mode::write;
using Clock = std::chrono::steady_clock;

// create with no_truncate makes a missing file but keeps the contents of an existing one;
// share_exclusive makes a second locking writer fail.
constexpr unsigned exclusive_writer = text | create | no_truncate | read_write | share_exclusive;

class TextFileTest : public FolderTest {
protected:
    TextFileTest() : FolderTest("common_test") {}

    // Runs `action` and returns the FileError it raised (fails when none).
    template <typename Action>
    static FileError raised_by(Action action) {
        try {
            action();
        } catch (const FileError& error) {
            return error;
        }
        // ADD_FAILURE records the failure and goes on. The fatal macros return without a value and
        // would not compile in a function that returns a FileError.
        ADD_FAILURE() << "no FileError raised";
        return {};
    }

    // Taken from the steady clock, so a change of the system time during a wait cannot upset the
    // bounds checked in the retry test.
    static double elapsed_ms(Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    }
};

struct WriteTextCase {
    const char* what;
    bool existing;
    bool append;
    std::string expected;
};

TEST_F(TextFileTest, WriteTextFileCreatesTruncatesOrAppends) {
    const std::vector<WriteTextCase> cases = {
        {"append creates a missing file", false, true, "a\r\nb"},
        {"plain write creates a missing file", false, false, "a\r\nb"},
        {"append keeps the contents", true, true, "old\r\na\r\nb"},
        {"plain write empties the file first", true, false, "a\r\nb"},
    };
    char number = 'a';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file, a.txt to d.txt, so what one case leaves behind cannot
        // decide the next.
        const std::string name = path(std::string(1, number++) + ".txt");
        if (c.existing) write_file(name, "old\r\n");
        std::string error_text = "untouched";
        EXPECT_TRUE(write_text_file(name, "a\nb", error_text, c.append, 0, 1000));
        // On success the error text is left as the caller had it, so a caller must go by the
        // return value and not by whether the text is empty.
        EXPECT_EQ(error_text, "untouched");
        EXPECT_EQ(read_file(name), c.expected);
    }
}

TEST_F(TextFileTest, TextModeWritesCrLfAndBinaryModeDoesNot) {
    // Longer than the file's buffer, so that conversion crosses buffer borders.
    std::string lines;
    std::string on_disk;
    // Lines of 0 to 96 letters put the line feeds at ever different distances from the buffer
    // borders, including empty lines where line feeds follow each other directly.
    for (int i = 0; lines.size() < 300000; ++i) {
        std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        lines += line + "\n";
        on_disk += line + "\r\n";
    }
    {
        TextFile file(path("text.txt"), text | create | write);
        file.write("x\ny\n\n");
        file.write(lines);
        file.write("\r\n"); // an existing carriage return is kept, as on Windows
        // The length is asked before the close and must count converted and still buffered bytes:
        // "x\r\ny\r\n\r\n" is 3 + 3 + 2 = 8, and the last write becomes "\r\r\n", which is 3.
        EXPECT_EQ(file.length(), static_cast<long long>(8 + on_disk.size() + 3));
        file.close();
    }
    EXPECT_EQ(read_file(path("text.txt")), "x\r\ny\r\n\r\n" + on_disk + "\r\r\n");

    TextFile binary(path("binary.txt"), create | write);
    binary.write("x\ny\n");
    binary.close();
    EXPECT_EQ(read_file(path("binary.txt")), "x\ny\n");
}

TEST_F(TextFileTest, ReadLineSplitsAtLineFeeds) {
    const std::string long_line(200000, 'L');
    // The explicit length keeps the zero byte and the b behind it; from the bare literal the
    // string would end after the a.
    const std::string with_nul("a\0b", 3);
    // The first line's "\r\n" straddles the end of the first 64 KiB read.
    const std::string border_line(65535 - 7, 'B');
    write_file(path("in.txt"), "a\r\nb\n\r\n" + border_line + "\r\n" + long_line + "\r\n" + with_nul + "\nend\r");

    TextFile file(path("in.txt"), read | text);
    std::vector<std::string> lines;
    std::string line;
    while (file.read_line(line))
        lines.push_back(line);
    // A carriage return is dropped only directly before a line feed. The last line has no line
    // feed, so it is still returned, and its carriage return stays.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", border_line, long_line, with_nul, "end\r"}));
    EXPECT_FALSE(file.read_line(line));

    TextFile raw(path("in.txt"), read);
    ASSERT_TRUE(raw.read_line(line));
    // Without text mode the line is still split at the line feed, but the carriage return belongs
    // to it.
    EXPECT_EQ(line, "a\r");
}

TEST_F(TextFileTest, ReadLineEndsCleanly) {
    write_file(path("empty.txt"), "");
    write_file(path("one.txt"), "x\n");
    std::string line = "stale";
    TextFile empty(path("empty.txt"), read | text);
    EXPECT_FALSE(empty.read_line(line));
    // A failed read clears the string, so a caller never takes the line before for a new one.
    EXPECT_EQ(line, "");

    TextFile one(path("one.txt"), read | text);
    EXPECT_TRUE(one.read_line(line));
    EXPECT_EQ(line, "x");
    // The position counts the bytes handed out, here "x\n", and not how far the buffer has read
    // ahead.
    EXPECT_EQ(one.position(), 2);
    // A line feed at the end of the file closes the last line and does not start an empty one.
    EXPECT_FALSE(one.read_line(line));
}

// Both files live in one process, so the refusal has to work between two open files and not only
// between processes.
TEST_F(TextFileTest, SecondExclusiveWriterIsRefusedWithSharingViolation) {
    const std::string name = path("held.txt");
    TextFile first(name, exclusive_writer);
    first.write("first\n");
    // Puts the line on disk, so that the check after the refused open can tell an untouched file
    // from an emptied one. The refused open asks for create without no_truncate and would empty
    // the file if it did so before taking the lock.
    first.flush();

    // The refused open must not have truncated the holder's file either.
    FileError refused = raised_by([&] { TextFile second(name, text | create | read_write | share_exclusive); });
    EXPECT_EQ(refused.cause, cause_sharing_violation);
    EXPECT_EQ(refused.os_error, EAGAIN);
    EXPECT_EQ(os_error_text(refused), "OS error " + std::to_string(EAGAIN) + " for file " + name +
                                          ":  SHARE.EXE was not loaded, or a shared region was locked.");
    EXPECT_EQ(read_file(name), "first\r\n");

    EXPECT_EQ(raised_by([&] { TextFile deny_write(name, write | share_deny_write); }).cause, cause_sharing_violation);
    // A writer that names no share mode is refused too; only share_deny_none gets past a held
    // lock, as the next test shows.
    EXPECT_EQ(raised_by([&] { TextFile no_mode(name, write); }).cause, cause_sharing_violation);

    std::string error_text;
    EXPECT_FALSE(write_text_file(name, "late\n", error_text, true, 0, 1000));
    // The function does not throw for a held file: it returns false with the same text that the
    // thrown error gives.
    EXPECT_EQ(error_text, os_error_text(refused));

    // Readers are never blocked, whatever share mode they ask for.
    TextFile reader(name, read | text | share_exclusive);
    std::string line;
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, "first");

    // Closing releases the lock, so the same append that failed above now succeeds.
    first.close();
    EXPECT_TRUE(write_text_file(name, "second\n", error_text, true, 0, 1000));
    EXPECT_EQ(read_file(name), "first\r\nsecond\r\n");
}

// The order matters: the first loose writer holds no lock that could stop the exclusive one, and
// the second comes in while the exclusive lock is held. A refusal would throw from a constructor
// and fail the test.
TEST_F(TextFileTest, DenyNoneWritersNeitherLockNorWait) {
    const std::string name = path("shared.txt");
    TextFile loose(name, create | write | share_deny_none);
    TextFile exclusive(name, create | no_truncate | write | share_exclusive);
    TextFile another_loose(name, write | share_deny_none);
    EXPECT_TRUE(exclusive.is_open());
    EXPECT_TRUE(another_loose.is_open());
}

TEST_F(TextFileTest, OpenWithRetriesWaitsBetweenAttemptsOnlyForSharingViolations) {
    const std::string name = path("busy.txt");
    TextFile holder(name, exclusive_writer);
    constexpr int delay = 200;

    // Retries 2: three attempts, two waits. A third wait would pass 3 * delay.
    auto start = Clock::now();
    TextFile file;
    FileError error = raised_by([&] { file.open_with_retries(name, exclusive_writer, 2, delay); });
    double waited = elapsed_ms(start);
    EXPECT_EQ(error.cause, cause_sharing_violation);
    // Two waits of 200 ms take at least 400 ms; a third would bring the time to 600 ms, which the
    // next line rules out.
    EXPECT_GE(waited, 2 * delay);
    EXPECT_LT(waited, 3 * delay);
    EXPECT_FALSE(file.is_open());

    // Negative retries: one attempt, no wait.
    start = Clock::now();
    error = raised_by([&] { file.open_with_retries(name, exclusive_writer, -5, delay); });
    EXPECT_EQ(error.cause, cause_sharing_violation);
    EXPECT_LT(elapsed_ms(start), delay);

    // Other failures are not retried.
    start = Clock::now();
    // The folder is missing, so create cannot help and the open gives ENOENT. Five retries would
    // take 1000 ms, so staying under 200 ms proves that not one wait took place.
    error = raised_by([&] { file.open_with_retries(path("no/such/dir.txt"), exclusive_writer, 5, delay); });
    EXPECT_EQ(error.cause, cause_file_not_found);
    EXPECT_EQ(error.os_error, ENOENT);
    EXPECT_LT(elapsed_ms(start), delay);

    // The holder lets go during the waits: a later attempt succeeds.
    std::thread release([&] {
        // The holder lets go after about 100 ms, while the open below may wait 50 times 20 ms,
        // that is 1000 ms in all, which leaves room for a slow machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.close();
    });
    EXPECT_NO_THROW(file.open_with_retries(name, exclusive_writer, 50, 20));
    // The open above is checked with an EXPECT, so this join is reached even when it fails;
    // destroying a thread that was not joined would end the whole program.
    release.join();
    EXPECT_TRUE(file.is_open());
}

TEST_F(TextFileTest, OpenFailuresCarryCauseAndErrno) {
    write_file(path("plain"), "x");
    // Opening a folder for reading only succeeds at the system call, so the class itself has to
    // turn that case into EISDIR. The long name in the table has 300 bytes, above the usual limit
    // of 255 for one name.
    mkdir(path("dir").c_str(), 0755);
    struct Case {
        std::string name;
        unsigned modes;
        int cause;
        long os_error;
    };
    const std::vector<Case> cases = {
        {path("missing.txt"), read, cause_file_not_found, ENOENT},
        {path("plain/x.txt"), exclusive_writer, cause_bad_path, ENOTDIR},
        {path(std::string(300, 'n')), exclusive_writer, cause_bad_path, ENAMETOOLONG},
        {path("dir"), exclusive_writer, cause_access_denied, EISDIR},
        {path("dir"), read, cause_access_denied, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 80));
        FileError error = raised_by([&] { TextFile file(c.name, c.modes); });
        EXPECT_EQ(error.cause, c.cause);
        EXPECT_EQ(error.os_error, c.os_error);
        EXPECT_EQ(error.file_name, c.name);
    }
    // Root may write in spite of the permission bits, so the case proves something only for other
    // users.
    if (geteuid() != 0) {
        write_file(path("locked"), "x");
        chmod(path("locked").c_str(), 0444);
        FileError error = raised_by([&] { TextFile file(path("locked"), exclusive_writer); });
        EXPECT_EQ(error.cause, cause_access_denied);
        EXPECT_EQ(error.os_error, EACCES);
    }
}

TEST_F(TextFileTest, DiskFullShowsOnFlushAndClose) {
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    {
        // share_deny_none keeps the test from locking a device that other processes may use as
        // well.
        TextFile file("/dev/full", text | create | write | share_deny_none);
        file.write("line\n"); // still in the buffer
        FileError error = raised_by([&] { file.flush(); });
        EXPECT_EQ(error.cause, cause_disk_full);
        EXPECT_EQ(error.os_error, ENOSPC);
        // After the failed flush the file still takes text into its buffer, and the error comes
        // again only at the close. With write-behind the first error is kept instead.
        file.write("more\n");
        error = raised_by([&] { file.close(); });
        EXPECT_EQ(error.cause, cause_disk_full);
        // The close that raises the error still closes the file, so the close after it has nothing
        // left to do and does not throw.
        EXPECT_FALSE(file.is_open());
        EXPECT_NO_THROW(file.close());
    }
    std::string error_text;
    EXPECT_FALSE(write_text_file("/dev/full", "x\n", error_text, true, 0, 1000));
    EXPECT_EQ(error_text, "OS error " + std::to_string(ENOSPC) + " for file /dev/full:  The disk is full.");

    TextFile kept;
    EXPECT_FALSE(
        kept.write_text("/dev/full", std::string(100000, 'x'), share_deny_none, error_text, false, 0, 0, true));
    // The last argument asks to keep the file open, but a failed write closes it all the same.
    EXPECT_FALSE(kept.is_open());
}

TEST_F(TextFileTest, KeepOpenAppendsToTheOpenFile) {
    const std::string name = path("kept.txt");
    write_file(name, "old\r\n");
    TextFile file;
    std::string error_text;
    EXPECT_TRUE(file.write_text(name, "a\n", 0, error_text, true, 0, 0, true));
    EXPECT_TRUE(file.is_open());
    // The file is still open from the call before, so this text goes behind the first without
    // opening again.
    EXPECT_TRUE(file.write_text(name, "b\n", 0, error_text, true, 0, 0, true));
    // "old\r\n" is 5 bytes and the two added lines are 3 each, so 11. The share mode given is 0,
    // yet the line ends are converted: write_text works in text mode by itself.
    EXPECT_EQ(file.length(), 11);
    EXPECT_EQ(file.position(), 11);
    file.close();
    EXPECT_EQ(read_file(name), "old\r\na\r\nb\r\n");

    // Without append the earlier contents go, and without keeping open the file is closed after
    // the write.
    EXPECT_TRUE(file.write_text(name, "c\n", 0, error_text, false, 0, 0, false));
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(read_file(name), "c\r\n");
}

TEST_F(TextFileTest, LifecycleAndDescriptorFlags) {
    TextFile file(path("f.txt"), exclusive_writer);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.file_name(), path("f.txt"));
    // The flag keeps a program started with exec from inheriting the descriptor, which could hold
    // the lock after this file is closed.
    EXPECT_TRUE(fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC);
    file.write("abc");
    file.sync();
    // The file is still open here: sync has to write out the buffer as well, or the contents would
    // still be empty.
    EXPECT_EQ(read_file(path("f.txt")), "abc");
    file.close();
    EXPECT_NO_THROW(file.close());
    file.abort();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(raised_by([&] { file.write("x"); }).cause, cause_invalid_file);

    // The destructor writes out what is buffered and releases the lock.
    {
        TextFile scoped(path("g.txt"), exclusive_writer);
        scoped.write("buffered\n");
    }
    EXPECT_EQ(read_file(path("g.txt")), "buffered\r\n");
    // The open succeeds only when the destructor above has released the exclusive lock.
    EXPECT_NO_THROW(TextFile(path("g.txt"), exclusive_writer));
}

TEST_F(TextFileTest, ReadThenAppendInReadWriteMode) {
    write_file(path("rw.txt"), "one\r\ntwo\r\n");
    TextFile file(path("rw.txt"), exclusive_writer);
    std::string line;
    ASSERT_TRUE(file.read_line(line));
    EXPECT_EQ(line, "one");
    EXPECT_EQ(file.position(), 5);
    // The position is 5 after the first line, although the buffer may hold the whole file. The
    // seek moves it to 10, so the new line lands behind the second one and does not overwrite it.
    file.seek_to_end();
    file.write("three\n");
    file.close();
    EXPECT_EQ(read_file(path("rw.txt")), "one\r\ntwo\r\nthree\r\n");
}

// Write-behind: the bytes and their order as without it, every call that
// looks at the file first waits for the buffers in flight, a write error
// comes back at the next call and stays, and the writer thread ends with the
// file.
constexpr unsigned stream_writer = read_write | create | no_truncate | share_deny_write;

// On Linux this folder has one entry for each thread of the process.
std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Deterministic pieces of text: lines of 0 to 299 bytes with a running number.
std::string piece(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    // The shift passes over the low bits, which repeat quickly in such a generator. From seed 1
    // the next seed is 1103527590, shifted 4310654, and modulo 300 that is 254: the number and
    // colon take 11 bytes, 243 letters follow, and the line feed makes 255. A length below that of
    // the number adds no letters.
    const std::size_t length = (seed >> 8) % 300;
    std::string text = std::to_string(seed) + ":";
    while (text.size() < length)
        text += static_cast<char>('a' + text.size() % 26);
    return text + "\n";
}

std::string as_text_mode(const std::string& bytes) {
    std::string converted;
    for (char c : bytes) {
        // Each line feed gets a carriage return, even behind one that is already there, just as
        // the text mode test above expects from the file.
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

// Lines (some built in place), pieces longer than a buffer, whole buffers passed on as they are
// and buffers of another size, with flushes and length readings between
// them (as the ends of blocks do), arrive byte for byte and in order.
TEST_F(TextFileTest, WriteBehindKeepsBytesExactAndInOrderAcrossManyBuffers) {
    const std::vector<OrderCase> cases = {
        {"synchronous", stream_writer, 0, 0},
        {"double buffering", stream_writer, 4096, 1},
        {"a ring of three", stream_writer, 4096, 3},
        {"text mode", stream_writer | text, 4096, 2},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = path(std::string(c.what) + ".txt");
        write_file(name, "kept\r\n");
        std::string expected = "kept\r\n";
        // Keeps the expected contents in step with the calls, so every write below needs its
        // matching add.
        const auto add = [&](const std::string& bytes) { expected += (c.modes & text) ? as_text_mode(bytes) : bytes; };

        TextFile file(name, c.modes);
        // The file is opened with its old contents kept, so the pieces have to start behind them.
        // The seek comes before write-behind is turned on.
        file.seek_to_end();
        if (c.buffer > 0) file.write_behind(c.buffer, c.ring);
        EXPECT_EQ(file.writes_behind(), c.buffer > 0);
        // This vector has exactly the size of the file's buffers, so it can be handed over whole;
        // the other one differs in size and has to be copied.
        std::vector<char> whole(c.buffer > 0 ? c.buffer : 4096);
        std::vector<char> other_size(1000);
        uint32_t seed = 1;
        int built_in_place = 0;
        for (int step = 0; step < 12000; ++step) {
            const std::string line = piece(seed);
            // 12000 steps make 24 rounds of 500, each with one long piece, two whole buffers, one
            // copied buffer and one flush at its end.
            switch (step % 500) {
            case 100: { // longer than a buffer
                // With buffers of 4096 bytes this is 12305 bytes: one call fills at least three of
                // them and goes on in another.
                const std::string long_piece(3 * whole.size() + 17, static_cast<char>('A' + step % 26));
                file.write(long_piece);
                add(long_piece);
                break;
            }
            case 200:
            case 201: { // a whole buffer handed on; another one comes back
                // Step 200 uses the whole buffer and step 201 leaves out the last 5 bytes, so a
                // buffer handed over partly filled must be written only up to its used length.
                const std::size_t used = whole.size() - 5 * static_cast<std::size_t>(step % 2);
                for (std::size_t i = 0; i < used; ++i)
                    whole[i] = static_cast<char>('0' + (i + static_cast<std::size_t>(step)) % 10);
                // The copy has to be taken before the call, because the vector may come back as
                // another buffer with other contents.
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
                ASSERT_EQ(read_file(name), expected) << "step " << step;
                break;
            default:
                if (step % 3 == 0) { // built in place where the buffer has the room
                    // Asks for 8 bytes more than it needs and commits only the line's own length:
                    // the room is an upper limit, and the unused rest must not reach the file.
                    // With a null result the line goes through an ordinary write instead.
                    if (char* room = file.write_room(line.size() + 8)) {
                        std::memcpy(room, line.data(), line.size());
                        file.commit_room(line.size());
                        ++built_in_place;
                    } else {
                        file.write(line);
                    }
                } else {
                    file.write(line);
                }
                add(line);
            }
            if (step % 1000 == 777) { // between ends of blocks: buffers in flight
                // At step 777 the last flush was at step 499, so many bytes are still on their
                // way. Length and position must count them as if they were in the file already.
                EXPECT_EQ(file.length(), static_cast<long long>(expected.size())) << "step " << step;
                EXPECT_EQ(file.position(), static_cast<long long>(expected.size())) << "step " << step;
            }
        }
        if (c.modes & text) {
            EXPECT_EQ(built_in_place, 0) << "text mode converts every line: no room in place";
        } else {
            // 3960 steps ask for room. Some do not get it near the end of a buffer, so the test
            // only demands that well over half do.
            EXPECT_GT(built_in_place, 2000);
        }
        file.close();
        EXPECT_FALSE(file.writes_behind());
        EXPECT_EQ(read_file(name), expected);
    }
}

// A full disk under a file with write-behind: the next call raises the
// error (at most a few buffers after the bytes that failed), the file holds
// exactly what was written before the failure, and nothing follows behind a
// gap even when room comes back: every later call raises the same error.
TEST_F(TextFileTest, WriteBehindRaisesAWriteErrorAtTheNextCallAndKeepsIt) {
    TinyDisk disk(path("small"), "128k");
    REQUIRE_TINY_DISK(disk);
    const std::string other = disk.path("other.bin");
    // Takes half of the small disk, so the stream runs full early, and gives back room when it is
    // removed later.
    write_file(other, std::string(64 * 1024, 'x'));
    const std::string name = disk.path("out.txt");
    constexpr std::size_t buffer = 8192;
    constexpr std::size_t ring = 2;

    TextFile file(name, stream_writer);
    file.write_behind(buffer, ring);
    std::string written;
    uint32_t seed = 7;
    FileError error;
    bool raised = false;
    // The limit of 1 MiB is far above the size of the disk and ends the loop if the error never
    // comes.
    while (!raised && written.size() < 1024 * 1024) {
        const std::string line = piece(seed);
        try {
            file.write(line);
            // Counted only after the call has returned: a write that raises the kept error adds
            // nothing to the file, so the file stays a prefix of this string.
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

    const std::string on_disk = read_file(name);
    EXPECT_GT(on_disk.size(), 0u);
    EXPECT_EQ(on_disk, written.substr(0, on_disk.size())) << "the file is a prefix of what was written";
    // At most the two buffers of the ring and the one being filled may be accepted after the
    // failure: 3 * 8192 = 24576 bytes.
    EXPECT_LE(written.size(), on_disk.size() + (ring + 1) * buffer) << "the error came back late";

    EXPECT_EQ(file.write_room(16), nullptr) << "no room in place after a kept error";
    std::filesystem::remove(other); // room again: still nothing more goes to the file
    for (const char* call : {"write", "flush", "length", "close"}) {
        SCOPED_TRACE(call);
        const FileError again = raised_by([&] {
            // As a std::string the name is compared by its text; comparing the bare pointers would
            // compare addresses.
            const std::string c = call;
            if (c == "write") file.write("late\n");
            if (c == "flush") file.flush();
            if (c == "length") file.length();
            if (c == "close") file.close();
        });
        EXPECT_EQ(again.os_error, ENOSPC);
        EXPECT_EQ(again.file_name, name);
    }
    // close stands last in the list because it raises the kept error and still closes the file;
    // the calls before it need the file open.
    EXPECT_FALSE(file.is_open());
    EXPECT_NO_THROW(file.close());
    // Room has been free since the removal, yet neither the late line nor the buffers left over
    // were written, so there is no gap in the contents.
    EXPECT_EQ(read_file(name), on_disk);
}

// Close, abort and the destructor write out what is in flight and end the
// writer thread; a second close does nothing; the file opens again without
// write-behind unless asked.
TEST_F(TextFileTest, WriteBehindShutdownWritesWhatIsInFlightAndEndsTheThread) {
    // A thread started and ended first, so that a runtime's helper thread
    // that comes with the first thread (the thread sanitizer's) is counted
    // in the threads before.
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t threads_before = threads_of_this_process();
    const std::string big(100000, 'b');
    {
        TextFile scoped(path("scoped.txt"), stream_writer);
        scoped.write_behind(4096);
        EXPECT_EQ(threads_of_this_process(), threads_before + 1);
        // 100000 bytes are 24 buffers of 4096 and 1696 bytes more, so the shutdown must also write
        // a buffer that is only partly filled.
        scoped.write(big);
    }
    EXPECT_EQ(read_file(path("scoped.txt")), big);
    // The count is back as soon as the destructor returns, so it has to wait for the thread and
    // not merely tell it to stop.
    EXPECT_EQ(threads_of_this_process(), threads_before);

    TextFile file(path("closed.txt"), stream_writer);
    file.write_behind(4096);
    file.write(big);
    file.close();
    EXPECT_EQ(threads_of_this_process(), threads_before);
    EXPECT_EQ(read_file(path("closed.txt")), big);
    EXPECT_NO_THROW(file.close());
    file.abort();
    // Write-behind belongs to an open file; asking for it on a closed one raises the same cause as
    // a write does.
    EXPECT_EQ(raised_by([&] { file.write_behind(4096); }).cause, cause_invalid_file);

    // The same object serves again. no_truncate keeps the 100000 bytes, and the seek below puts
    // the new text behind them.
    file.open(path("closed.txt"), stream_writer);
    EXPECT_FALSE(file.writes_behind());
    file.write_behind(4096);
    file.seek_to_end();
    file.write("end");
    // abort does not throw the buffered bytes away: the three letters are in the file afterwards,
    // and the thread has ended as after a close.
    file.abort();
    EXPECT_EQ(threads_of_this_process(), threads_before);
    EXPECT_EQ(read_file(path("closed.txt")), big + "end");
}

} // namespace
