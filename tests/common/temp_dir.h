#pragma once
// A fresh directory per test, removed with everything in it afterwards.

#include <gtest/gtest.h>

#include <string>

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Full name of `name` inside the test's directory.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Whole content of a file, byte for byte ("" when it cannot be read).
    static std::string read_all(const std::string& file_name);
    static void write_all(const std::string& file_name, const std::string& bytes);

    std::string dir_;
};
