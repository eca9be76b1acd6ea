// The alarm's program start: argument splitting without a shell, the
// started program's arguments, standard input and descriptors, the error
// of a program that cannot start, and that no zombie remains.

#include "measure/analysis/run_program.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

// Checks command line splitting as a pure function against a table, then starts real programs
// through a fixture. Each fixture test works in its own temporary folder: the started recorder
// leaves a report file there, and the test polls for it, since run_program() returning 0 tells
// only that the start succeeded. Reaping is polled the same way, so the tests assume no timing for
// the child's end.
struct SplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

TEST(SplitCommandLine, WhiteSpaceSeparatesAndDoubleQuotesGroup) {
    // Quotes switch grouping on and off inside a word and do not end it: "a b"c gives a bc. A
    // backslash is an ordinary character, so in a\"b the quote still opens a group, which the
    // line's end closes, giving a\b.
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog "a b"c d"e f")", {"prog", "a bc", "de f"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"(prog "unclosed rest)", {"prog", "unclosed rest"}},
        {"prog a;b | c $(echo x) *.txt `id` > out",
         {"prog", "a;b", "|", "c", "$(echo", "x)", "*.txt", "`id`", ">", "out"}},
        {R"(prog C:\dir\file a\"b)", {"prog", R"(C:\dir\file)", R"(a\b)"}},
        {"prog 'a b' 'it\"s' \"don't\" ''", {"prog", "a b", "it\"s", "don't", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_command_line(c.line), c.arguments);
    }
}

class RunProgramTest : public ::testing::Test {
protected:
    // The report of the recorder started with `prefix`, once it is there (empty after 10 s).
    std::string wait_for(const std::string& prefix) const {
        for (int i = 0; i < 1000; ++i) {
            for (const auto& item : std::filesystem::directory_iterator(dir_)) {
                const std::string name = item.path().string();
                // The prefix is compared with the whole path, so callers must pass one that begins
                // with dir_. The underscore keeps a prefix ending in r1 from matching r10_.
                if (name.rfind(prefix + "_", 0) == 0 && name.find(".part") == std::string::npos) {
                    std::ifstream in(name, std::ios::binary);
                    // An empty report looks the same to the caller as the timeout.
                    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    }
    static bool wait_until_reaped() {
        for (int i = 0; i < 1000 && unreaped_program_count() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked afresh, as the loop also ends when its 1000 waits of 10 ms are used up.
        return unreaped_program_count() == 0;
    }
    // Children of this process that are zombies.
    static int zombie_children() { return static_cast<int>(zombie_children_of(getpid()).size()); }
    // Must stay declared before dir_, which is initialised from it.
    TempFolder folder_{"run_program_test"};
    const std::string dir_ = folder_.path();
};

TEST_F(RunProgramTest, ArgumentsArriveLiterallyWithNoShellAndNoInheritedFiles) {
    // A descriptor of ours without close-on-exec must not reach the child either.
    const int leaky = open((dir_ + "/leaky").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaky, 0);
    const std::string report = dir_ + "/report";
    const std::string line = std::string("\"") + ARGUMENT_RECORDER + "\" \"" + report +
                             "\" \"two words; and $(echo x)\" plain;semi $HOME '*' 'single quoted; $(echo y)'";
    EXPECT_EQ(run_program(line), 0u);
    EXPECT_EQ(wait_for(report),
              "arg:two words; and $(echo x)\narg:plain;semi\narg:$HOME\narg:*\narg:single quoted; $(echo y)\n"
              "stdin:/dev/null\n");
    // Closed only after the report has arrived, so the descriptor was open during the whole start.
    close(leaky);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/x"));
    EXPECT_TRUE(wait_until_reaped());
}

TEST_F(RunProgramTest, ProgramThatCannotStartGivesTheSystemsErrorNumber) {
    EXPECT_EQ(run_program("no-such-program-anywhere --help"), static_cast<unsigned>(ENOENT));
    // Only white space splits into no arguments, so there is no program to name.
    EXPECT_EQ(run_program("   "), static_cast<unsigned>(EINVAL));
    EXPECT_EQ(run_program(dir_), static_cast<unsigned>(EACCES)); // a directory
    // Checked without waiting: a failed start must leave nothing to reap.
    EXPECT_EQ(unreaped_program_count(), 0);
}

TEST_F(RunProgramTest, ManyStartsLeaveNoZombieAndNoDescriptor) {
    // Listing the folder opens a descriptor itself; it is counted here and again at the end, so it
    // cancels out.
    const int descriptors_before = static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
    constexpr int starts = 60;
    for (int i = 0; i < starts; ++i) {
        // The paths are unquoted here, so neither may contain white space.
        ASSERT_EQ(run_program(std::string(ARGUMENT_RECORDER) + " " + dir_ + "/r" + std::to_string(i) + "x " +
                              std::to_string(i)),
                  0u);
    }
    for (int i = 0; i < starts; ++i)
        ASSERT_NE(wait_for(dir_ + "/r" + std::to_string(i) + "x"), "");
    EXPECT_TRUE(wait_until_reaped());
    // Looks at the process's actual children, independently of the count that
    // unreaped_program_count() keeps.
    EXPECT_EQ(zombie_children(), 0);
    const int descriptors_after = static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
    EXPECT_EQ(descriptors_after, descriptors_before);
}

} // namespace
