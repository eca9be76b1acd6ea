// The reader against real files: entry splitting, line numbers, the three
// syntax errors, and the robustness cases (CR LF, no final line end, long
// lines, high bytes).

#include "measure/config/config_file_reader.h"
#include "measure/config/configuration.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::vector<ConfigTriple>>;

// Every entry of a file, until the first empty list.
Entries read_all(ConfigFileReader& reader) {
    Entries entries;
    for (;;) {
        const std::vector<ConfigTriple>& entry = reader.read_entry();
        if (entry.empty()) return entries;
        // The entry is copied before the next call, so the result does not depend on how long the
        // reader keeps its list.
        entries.push_back(entry);
        if (entries.size() > 1000) ADD_FAILURE() << "reader does not come to an end";
    }
}

std::string describe(const Entries& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += "[";
        for (const ConfigTriple& t : entry)
            text += t.key + "=" + t.parameter + "@" + std::to_string(t.line) + " ";
        text += "]";
    }
    return text;
}

struct SplitCase {
    const char* name;
    std::string content;
    std::string expected; // describe() of the entries
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReaderSplitting, GivesTheEntriesWithTheirLines) {
    TempFolder dir;
    // The folder is declared before the reader, so it is destroyed after it and the file stays in
    // place while the reader is in use.
    ConfigFileReader reader(dir.write("m.cfg", GetParam().content));
    EXPECT_EQ(describe(read_all(reader)), GetParam().expected);
    EXPECT_TRUE(reader.read_entry().empty()) << "every later call is empty too";
}

// Long enough that a reader with a line buffer of fixed size would cut the value.
const std::string long_parameter(100000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderSplitting,
    ::testing::Values(SplitCase{"EmptyFile", "", ""},
                      SplitCase{"CommentsAndBlankLinesOnly", "# one\n\n   # TYPE=\"1\"\n\t\n", ""},
                      SplitCase{"EntryAcrossLines", "ENTRY_COMMON=\"Test\"\nLOG_FILENAME=\"x.log\"\n",
                                "[ENTRY_COMMON=Test@1 LOG_FILENAME=x.log@2 ]"},
                      SplitCase{"EntriesWithinOneLine", "ENTRY_PRINT=\"a\" FILENAME=\"f.txt\" ENTRY_PRINT=\"b\"\n",
                                "[ENTRY_PRINT=a@1 FILENAME=f.txt@1 ][ENTRY_PRINT=b@1 ]"},
                      SplitCase{"SplitLineKeepsItsNumberAndTheRestOfTheLine",
                                "# head\nENTRY_CHANNEL=\"1\"\nNAME=\"a\" ENTRY_CHANNEL=\"2\" NAME=\"b\"\nUNIT=\"V\"\n",
                                "[ENTRY_CHANNEL=1@2 NAME=a@3 ][ENTRY_CHANNEL=2@3 NAME=b@3 UNIT=V@4 ]"},
                      SplitCase{"ContainmentEndsAnEntry", "ENTRY_COMMON=\"t\" MYENTRY_X=\"1\"",
                                "[ENTRY_COMMON=t@1 ][MYENTRY_X=1@1 ]"},
                      SplitCase{"FirstListNeedNotStartWithAnEntryKey", "TYPE=\"1\"\nENTRY_CHANNEL=\"0\"\n",
                                "[TYPE=1@1 ][ENTRY_CHANNEL=0@2 ]"},
                      SplitCase{"BlanksAroundKeyAndEquals", "  NAME = \"x y\"  ", "[NAME=x y@1 ]"},
                      SplitCase{"EmptyParameterAndBytesBetweenAssignments", "A=\"\"junk B=\"2\"", "[A=@1 junk B=2@1 ]"},
                      SplitCase{"HashInsideParameterIsPlain", "A=\"#1\" B=\"x#\"", "[A=#1@1 B=x#@1 ]"},
                      SplitCase{"CrLfAndNoFinalLineEnd",
                                "ENTRY_COMMON=\"t\"\r\n\r\nLOG_FILENAME=\"a b\"\r\nTITLE=\"z\"",
                                "[ENTRY_COMMON=t@1 LOG_FILENAME=a b@3 TITLE=z@4 ]"},
                      SplitCase{"HighBytesAreOrdinary",
                                "N\xe4ME=\"\xb0"
                                "C \xff\"\n",
                                "[N\xe4ME=\xb0"
                                "C \xff@1 ]"},
                      SplitCase{"VeryLongLine", "NAME=\"" + long_parameter + "\"", "[NAME=" + long_parameter + "@1 ]"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct SyntaxErrorCase {
    const char* name;
    std::string content;
    int cause;
    std::string message; // with "F" standing for the file name
};
void PrintTo(const SyntaxErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderSyntaxErrors : public ::testing::TestWithParam<SyntaxErrorCase> {};

TEST_P(ReaderSyntaxErrors, RaiseTheCauseWithTheMessage) {
    TempFolder dir;
    const std::string file = dir.write("m.cfg", GetParam().content);
    ConfigFileReader reader(file);
    try {
        // The result is dropped; the call only drives the reader on to the faulty line, past the
        // good entries before it.
        read_all(reader);
        FAIL() << "no error raised";
    } catch (const FileError& error) {
        std::string expected = GetParam().message;
        // Only the first character is replaced, so each message in the table has to begin with its
        // F.
        expected.replace(0, 1, file);
        EXPECT_EQ(error.cause, GetParam().cause);
        EXPECT_EQ(error.os_error, -1);
        // For a syntax error file_name holds the whole message, the file name followed by the
        // reason, and os_error is -1 because no system call failed.
        EXPECT_EQ(error.file_name, expected);
    }
}

// The message quotes the rest of the line from the point of failure, cut at 20 bytes: 26 letters
// are shown up to t, and an unclosed value as its quote and 19 digits. A missing key counts as a
// missing equation character. The # in the first row does not begin a comment, since it is not the
// first non-blank character of its line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderSyntaxErrors,
    ::testing::Values(SyntaxErrorCase{"TrailingComment", "ENTRY_COMMON=\"t\"\nTYPE=\"1\" # note\n",
                                      config_missing_equation,
                                      "F: Missing equation character in rest of line 2:  # note"},
                      SyntaxErrorCase{"NoKey", "\n=\"x\"", config_missing_equation,
                                      "F: Missing equation character in rest of line 2: =\"x\""},
                      SyntaxErrorCase{"NoEqualsCutAt20Bytes", "abcdefghijklmnopqrstuvwxyz", config_missing_equation,
                                      "F: Missing equation character in rest of line 1: abcdefghijklmnopqrst"},
                      SyntaxErrorCase{"NoOpeningQuote", "NAME= x", config_missing_opening_delimiter,
                                      "F: Missing opening parameter delimeter \" in line 1: x"},
                      SyntaxErrorCase{"NothingAfterEquals", "A=\"1\"\nNAME=  ", config_missing_opening_delimiter,
                                      "F: Missing opening parameter delimeter \" in line 2: "},
                      SyntaxErrorCase{"NoClosingQuote", "NAME=\"x", config_missing_closing_delimiter,
                                      "F: Missing closing parameter delimeter in line 1: \"x"},
                      SyntaxErrorCase{"NoClosingQuoteInSecondEntryOfLine",
                                      "ENTRY_PRINT=\"a\"\n\nENTRY_PRINT=\"b\" NAME=\"0123456789012345678901234",
                                      config_missing_closing_delimiter,
                                      "F: Missing closing parameter delimeter in line 3: \"0123456789012345678"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ReaderErrors, MissingFileRaisesTheOpenFailure) {
    TempFolder dir;
    const std::string file = dir.file("missing.cfg");
    // Constructed outside the try: a missing file must not raise an error here but only at the
    // first read_entry.
    ConfigFileReader reader(file);
    try {
        reader.read_entry();
        FAIL() << "no error raised";
    } catch (const FileError& error) {
        EXPECT_EQ(error.cause, cause_file_not_found);
        // For a failed open file_name is the bare path, unlike the full message of a syntax error;
        // the description comes from os_error_text.
        EXPECT_EQ(error.file_name, file);
        EXPECT_EQ(os_error_text(error), "OS error 2 for file " + file + ":  The file could not be located.");
    }
}

TEST(ReaderErrors, ReadFailureIsAnUnspecifiedErrorWithTheSystemNumber) {
    // /proc/self/mem opens but cannot be read from offset 0 (EIO): a real read failure.
    ConfigFileReader reader("/proc/self/mem");
    try {
        reader.read_entry();
        FAIL() << "no error raised";
    } catch (const FileError& error) {
        // EIO, number 5 on Linux, gets the generic cause, while the system number is kept for the
        // text.
        EXPECT_EQ(error.cause, cause_generic);
        EXPECT_EQ(os_error_text(error), "OS error 5 for file /proc/self/mem:  An unspecified error occurred.");
    }
}

TEST(ReaderErrors, EntriesBeforeASyntaxErrorAreDelivered) {
    TempFolder dir;
    ConfigFileReader reader(dir.write("m.cfg", "ENTRY_COMMON=\"t\"\nENTRY_PRINT=\"p\"\nNAME=x\n"));
    EXPECT_EQ(reader.read_entry().size(), 1u);
    // The fault lies in the second entry, so its ENTRY_PRINT triple, though well formed, is not
    // delivered.
    EXPECT_THROW(reader.read_entry(), FileError);
}

} // namespace
