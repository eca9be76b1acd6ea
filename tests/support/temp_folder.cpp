/*
 * Makes a uniquely named folder, keeps its full name in path_ and deletes the whole tree when the
 * object goes. The members turn a short name into a full one and hand it to the static read and
 * write functions, which work on any path. Failing to create the folder or to open a file for
 * writing throws.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern holds the real name only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, std::string_view bytes) const {
    const std::string full = file(name);
    write_file(full, bytes);
    return full;
}

std::string TempFolder::read(const std::string& name) const {
    return read_file(file(name));
}

bool TempFolder::exists(const std::string& name) const {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(file(name), ignored));
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> result;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
        result.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting makes lists comparable.
    std::sort(result.begin(), result.end());
    return result;
}

std::string TempFolder::read_file(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempFolder::write_file(const std::string& file_name, std::string_view bytes) {
    std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file_name);
}
