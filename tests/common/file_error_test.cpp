/*
 * Pins down how file errors become message text and how errno values become cause numbers. A cause
 * number selects a fixed text, which os_error_text appends to the OS error number and file name.
 * In the other direction, file_error_from_errno builds the same FileError from an errno and a
 * name. The expected strings are compared character for character, so their leading and trailing
 * spaces count.
 */
#include "common/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(FileErrorTest, CauseTextsAreTheProgramsOwn) {
    // The position in this list is the cause number, so inserting or reordering a text shifts the
    // later causes: "The disk is full." must stay at 13.
    const std::vector<std::string> texts = {
        "No error occurred.",
        " An unspecified error occurred.",
        " The file could not be located.",
        " All or part of the path is invalid.",
        " The permitted number of open files was exceeded.",
        " The file could not be accessed.",
        " There was an attempt to use an invalid file handle.",
        " The current working directory cannot be removed.",
        " There are no more directory entries.",
        " There was an error trying to set the file pointer.",
        " There was a hardware error.",
        " SHARE.EXE was not loaded, or a shared region was locked.",
        " There was an attempt to lock a region that was already locked.",
        " The disk is full.",
        " The end of file was reached. ",
    };
    for (int cause = 0; cause < static_cast<int>(texts.size()); ++cause)
        EXPECT_EQ(file_error_cause_text(cause), texts[static_cast<std::size_t>(cause)]) << cause;
    // Just past the last cause (14) and below 0 the result is an empty string, not null, so it can
    // be appended without a check.
    EXPECT_STREQ(file_error_cause_text(15), "");
    EXPECT_STREQ(file_error_cause_text(-1), "");
}

TEST(FileErrorTest, OsErrorText) {
    struct Case {
        int cause;
        long os_error;
        const char* file_name;
        const char* text;
    };
    // The message ends in a colon and one space before the cause text. Cause 2 therefore gives two
    // spaces, as its text starts with one, while cause 0 gives one. A cause without a text, such
    // as -3, leaves the message ending after the colon's space.
    const Case cases[] = {
        {2, 2, "d:\\x.txt", "OS error 2 for file d:\\x.txt:  The file could not be located."},
        {100101, -1, "Configuration: no ENTRY_COMMON", "OS error -1 for file Configuration: no ENTRY_COMMON: "},
        {11, 11, "/tmp/a b.txt",
         "OS error 11 for file /tmp/a b.txt:  SHARE.EXE was not loaded, or a shared region was locked."},
        {14, 0, "f", "OS error 0 for file f:  The end of file was reached. "},
        {0, 0, "", "OS error 0 for file : No error occurred."},
        {-3, 28, "f", "OS error 28 for file f: "},
    };
    for (const auto& c : cases) {
        FileError error;
        error.cause = c.cause;
        error.os_error = c.os_error;
        error.file_name = c.file_name;
        EXPECT_EQ(os_error_text(error), c.text);
    }
}

TEST(FileErrorTest, ErrnoMapsOntoCauses) {
    // Several errno values share a cause, so the mapping can't be reversed; EINVAL lands on 1, the
    // unspecified error.
    const std::vector<std::pair<int, int>> cases = {
        {ENOENT, 2},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
        {EPERM, 5},   {EROFS, 5},    {EISDIR, 5},       {EBADF, 6},   {EBUSY, 7},  {ESPIPE, 9}, {EIO, 10},
        {EAGAIN, 11}, {EDEADLK, 12}, {ENOSPC, 13},      {EDQUOT, 13}, {EINVAL, 1}, {0, 0},
    };
    for (auto [error_number, cause] : cases)
        EXPECT_EQ(file_error_cause_from_errno(error_number), cause) << error_number;

    // The original errno is kept beside the mapped cause, so the message can still show the
    // system's own number.
    FileError error = file_error_from_errno(ENOSPC, "out.txt");
    EXPECT_EQ(error.cause, cause_disk_full);
    EXPECT_EQ(error.os_error, ENOSPC);
    EXPECT_EQ(error.file_name, "out.txt");
}

} // namespace
