#pragma once
// A fresh directory per test, removed with everything in it afterwards.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>("common_test");
        dir_ = folder_->path();
    }
    void TearDown() override { folder_.reset(); }

    // Full name of `name` inside the test's directory.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Whole content of a file, byte for byte ("" when it cannot be read).
    static std::string read_all(const std::string& file_name) { return TempFolder::read_file(file_name); }
    static void write_all(const std::string& file_name, const std::string& bytes) {
        TempFolder::write_file(file_name, bytes);
    }

    std::unique_ptr<TempFolder> folder_;
    std::string dir_;
};
