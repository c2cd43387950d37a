#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace calvedo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const;
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);
// A path written with "/" as the program writes it on this system: with "\\" on Windows.
std::string native_text(std::string text);

// A file under the test's home as the program shows it to the user, given as "~/rel" with the Linux build's
// folders: unchanged on Linux; on Windows under %LOCALAPPDATA%, %APPDATA% or %USERPROFILE% (the test apps
// put those folders where the XDG ones are), with every "/" a "\\".
std::string shown_path(std::string text);

// Names in the folder (not recursive) that begin with `prefix`.
std::vector<std::string> names_with_prefix(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace calvedo::testing
