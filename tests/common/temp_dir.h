#pragma once
// A fresh directory per test (tests/support FolderTest), under the names
// the common tests use.

#include "tests/support/folder_test.h"

#include <string>

class TempDirTest : public FolderTest {
protected:
    TempDirTest() : FolderTest("common_test") {}
    void SetUp() override {
        FolderTest::SetUp();
        dir_ = folder.string();
    }

    // Whole content of a file, byte for byte ("" when it cannot be read).
    static std::string read_all(const std::string& file_name) { return read_file(file_name); }
    static void write_all(const std::string& file_name, const std::string& bytes) { write_file(file_name, bytes); }

    std::string dir_;
};
