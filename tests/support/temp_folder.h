#pragma once
// TempFolder: a fresh folder under $TMPDIR (or /tmp) for one test, removed
// with everything in it when the object goes. Files are written and read
// byte for byte (no line-end conversion).

#include <string>
#include <string_view>
#include <vector>

class TempFolder {
public:
    // `prefix` starts the folder's name, so that a folder left by a crash tells whose it is.
    explicit TempFolder(const std::string& prefix = "measure-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The full name of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `bytes` to `name` in the folder and returns its full name.
    std::string write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const; // empty when missing
    bool exists(const std::string& name) const;
    std::vector<std::string> names() const; // sorted

    // The whole content of any file ("" when it cannot be read).
    static std::string read_file(const std::string& file_name);
    static void write_file(const std::string& file_name, std::string_view bytes);

private:
    std::string path_;
};
