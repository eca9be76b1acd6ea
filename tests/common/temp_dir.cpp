/*
 * Makes a new directory before each test, keeps its path in dir_ and deletes the whole tree
 * afterwards.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

void TempDirTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "common_test_XXXXXX").string();
    // mkdtemp replaces the six X's inside pattern's own storage, so dir_ may take the path only
    // after it succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void TempDirTest::TearDown() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string TempDirTest::read_all(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempDirTest::write_all(const std::string& file_name, const std::string& bytes) {
    std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
    out << bytes;
}
