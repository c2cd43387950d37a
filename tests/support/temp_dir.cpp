#include "support/temp_dir.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/utf8_path.hpp"

namespace calvedo::testing {

TempDir::TempDir() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    const auto base = std::filesystem::temp_directory_path();
    // create_directory reports whether it made the folder, so a name someone else holds is never shared.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "calvedo-test-";
        for (int i = 0; i < 8; ++i)
            name += kAlphabet[pick(random)];
        auto candidate = base / name;
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

std::string TempDir::str() const {
    return utf8_from_path(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> names_with_prefix(const std::filesystem::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    return names;
}

std::string native_text(std::string text) {
#ifdef _WIN32
    for (char& c : text)
        if (c == '/') c = '\\';
#endif
    return text;
}

std::string shown_path(std::string text) {
#ifdef _WIN32
    for (const auto& [folder, word] :
         {std::pair{"~/.local/share/", "%LOCALAPPDATA%/"}, std::pair{"~/.config/", "%APPDATA%/"},
          std::pair{"~/", "%USERPROFILE%/"}}) {
        if (text.starts_with(folder)) {
            text = word + text.substr(std::string_view(folder).size());
            break;
        }
    }
#endif
    return native_text(std::move(text));
}

}  // namespace calvedo::testing
