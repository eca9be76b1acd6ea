// The manual pages and the desktop entry against the programs themselves:
// every option that `measure --help` lists must be documented in measure.1,
// so an option added later without documentation fails here.

#include "tests/package/command_run.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

const std::filesystem::path source_root = SOURCE_ROOT;

// The options named in a text: "--" and a lower-case word with hyphens.
std::set<std::string> options_in(const std::string& text) {
    static const std::regex option_pattern("--[a-z][a-z0-9-]*[a-z0-9]");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option_pattern); it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

// The page as a reader sees the option names: troff writes a hyphen as "\-".
std::string page_text(const std::string& page) {
    return std::regex_replace(read_whole_file(source_root / "man" / page), std::regex(R"(\\-)"), "-");
}

TEST(MeasureHelp, GoesToStdoutWithStatusZero) {
    const CommandResult help = run_command(std::string(MEASURE_BINARY) + " --help 2>/dev/null");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: measure"), std::string::npos) << help.output;
    EXPECT_GE(options_in(help.output).size(), 10u) << help.output;
}

TEST(MeasureVersion, PrintsTheProjectVersionWithStatusZero) {
    for (const char* arguments : {" --version", " demo.cfg --headless --version", " --version --sim x"}) {
        const CommandResult version = run_command(std::string(MEASURE_BINARY) + arguments + " 2>&1");
        EXPECT_EQ(version.status, 0) << arguments;
        EXPECT_EQ(version.output, "measure " PROJECT_VERSION_TEXT "\n") << arguments;
    }
}

TEST(MeasureManualPage, DocumentsEveryOptionOfTheHelp) {
    const CommandResult help = run_command(std::string(MEASURE_BINARY) + " --help 2>/dev/null");
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> documented = options_in(page_text("measure.1"));
    for (const std::string& option : options_in(help.output)) {
        EXPECT_TRUE(documented.count(option) == 1) << option << " is in measure --help but not in man/measure.1";
    }
}

TEST(MeasureManualPage, DocumentsOnlyOptionsOfTheHelp) {
    // An option the page describes but the program no longer lists (renamed
    // or dropped) misleads as much as a missing one.
    const CommandResult help = run_command(std::string(MEASURE_BINARY) + " --help 2>/dev/null");
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> listed = options_in(help.output);
    std::string page = page_text("measure.1");
    if (!PACKAGE_WITH_WINDOW) {
        // A build without the window has no window options; the page describes them all the same.
        const std::size_t window_part = page.find(".SS Window options");
        const std::size_t headless_part = page.find(".SS Headless options");
        ASSERT_NE(window_part, std::string::npos);
        ASSERT_NE(headless_part, std::string::npos);
        page.erase(window_part, headless_part - window_part);
        page.erase(0, page.find(".SH DESCRIPTION")); // the synopsis shows the window's options too
    }
    for (const std::string& option : options_in(page)) {
        EXPECT_TRUE(listed.count(option) == 1) << option << " is in man/measure.1 but not in measure --help";
    }
}

TEST(KolvexManualPage, DocumentsEveryActionLetterAndOutputFile) {
    const std::string page = page_text("kolvex.1");
    for (const char* letter : {".B e\n", ".B E\n", ".B j\n", ".B J\n", ".B l\n", ".B L\n", ".B f\n", ".B F\n"}) {
        EXPECT_NE(page.find(letter), std::string::npos) << "action " << letter;
    }
    for (const char* part : {"_jump_", "_extr", "_lines_", "_frequ_"}) {
        EXPECT_NE(page.find(part), std::string::npos) << "output file part " << part;
    }
}

// The viewer's page and its --help name the same options.
TEST(ViewerManualPage, DocumentsExactlyTheOptionsOfTheHelp) {
    if (std::string(VIEWER_BINARY).empty()) GTEST_SKIP() << "built without the windows";
    const CommandResult help = run_command(std::string(VIEWER_BINARY) + " --help 2>/dev/null");
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: measure-viewer"), std::string::npos) << help.output;
    std::set<std::string> listed = options_in(help.output);
    std::set<std::string> documented = options_in(page_text("measure-viewer.1"));
    EXPECT_EQ(documented, listed);
    const CommandResult wrong = run_command(std::string(VIEWER_BINARY) + " --no-such-option 2>&1");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.output.find("unknown option --no-such-option"), std::string::npos) << wrong.output;
}

// The page gives the status the program ends with for an input file that
// cannot be opened.
TEST(KolvexManualPage, StatesTheStatusOfAFileThatCannotBeOpened) {
    const CommandResult missing = run_command(std::string(KOLVEX_BINARY) + " /nonexistent/raw.txt J 200 x 0_10 2>&1");
    EXPECT_NE(missing.output.find("Error 2 when opening file /nonexistent/raw.txt"), std::string::npos)
        << missing.output;
    const std::string page = page_text("kolvex.1");
    const std::string status_entry = ".B " + std::to_string(missing.status) + "\nThe input file could not be opened";
    EXPECT_NE(page.find(status_entry), std::string::npos) << "status " << missing.status;
}

TEST(ManualPages, RenderWithoutTroffWarnings) {
    if (!program_available("groff")) GTEST_SKIP() << "groff is not installed";
    for (const char* page : {"measure.1", "kolvex.1", "measure-viewer.1"}) {
        const CommandResult render =
            run_command("groff -man -Tutf8 -ww -z " + shell_quote((source_root / "man" / page).string()) + " 2>&1");
        EXPECT_EQ(render.status, 0) << page;
        EXPECT_EQ(render.output, "") << page;
    }
}

TEST(DesktopEntry, ValidatesAndStartsTheInstalledProgram) {
    for (const char* program : {"measure", "measure-viewer"}) {
        const std::filesystem::path entry = source_root / "packaging" / (std::string(program) + ".desktop");
        const std::string text = read_whole_file(entry);
        EXPECT_NE(text.find("\nExec=" + std::string(program) + " "), std::string::npos) << text;
        EXPECT_NE(text.find("\nIcon=measure\n"), std::string::npos) << text;
        if (!program_available("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
        const CommandResult validate = run_command("desktop-file-validate " + shell_quote(entry.string()) + " 2>&1");
        EXPECT_EQ(validate.status, 0) << validate.output;
        EXPECT_EQ(validate.output, "");
    }
}

} // namespace
