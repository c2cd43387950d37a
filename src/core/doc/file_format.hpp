#pragma once

#include <optional>
#include <string_view>

namespace calvedo {

// How a tool's configuration file is written: JSON (comments allowed), TOML, or one KEY=VALUE a line.
enum class FileFormat { json, toml, env };

// The lower-case word of change records.
constexpr std::string_view file_format_word(FileFormat format) {
    switch (format) {
        case FileFormat::json:
            return "json";
        case FileFormat::toml:
            return "toml";
        case FileFormat::env:
            return "env";
    }
    return "json";
}

constexpr std::optional<FileFormat> file_format_from_word(std::string_view word) {
    for (FileFormat format : {FileFormat::json, FileFormat::toml, FileFormat::env}) {
        if (file_format_word(format) == word) return format;
    }
    return std::nullopt;
}

}  // namespace calvedo
