#pragma once
// FolderTest: a GoogleTest fixture with a fresh TempFolder for every test,
// made in SetUp and removed with everything in it in TearDown.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class FolderTest : public ::testing::Test {
protected:
    // `prefix` starts the folder's name (see TempFolder).
    explicit FolderTest(std::string prefix = "measure-test") : prefix_(std::move(prefix)) {}

    void SetUp() override {
        temp_ = std::make_unique<TempFolder>(prefix_);
        folder = temp_->path();
    }
    void TearDown() override { temp_.reset(); }

    // The full name of `name` inside the test's folder.
    std::string path(const std::string& name) const { return (folder / name).string(); }
    // Whole files, byte for byte ("" when one cannot be read).
    static std::string read_file(const std::string& name) { return TempFolder::read_file(name); }
    static void write_file(const std::string& name, std::string_view bytes) { TempFolder::write_file(name, bytes); }

    std::filesystem::path folder;

private:
    std::string prefix_;
    std::unique_ptr<TempFolder> temp_;
};
