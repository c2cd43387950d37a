#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/doc/file_format.hpp"
#include "core/problem/problem.hpp"

namespace calvedo {

// What the program may do with a tool: edit its files, hand it the key through its import link, or only
// show written set-up instructions.
enum class ToolKind { write, import, guide };

std::string_view tool_kind_word(ToolKind kind);

// Every tool id, in the order the tool list is always produced.
inline constexpr std::array<std::string_view, 10> kToolIds = {"cc", "cx", "oc", "cd", "km",
                                                              "gm", "wb", "ch", "ag", "ds"};
// The writable ids, in the order every operation over all of them runs.
inline constexpr std::array<std::string_view, 7> kWritableToolIds = {"cc", "cx", "oc", "cd",
                                                                     "km", "gm", "wb"};

ToolKind tool_kind(std::string_view tool);
bool is_writable_tool(std::string_view tool);

// Accepts exactly the seven writable ids; anything else is refused.
std::expected<void, Problem> writable_tool(std::string_view tool);

// One configuration file of a tool.
struct ConfigFile {
    std::string path;
    FileFormat format = FileFormat::json;
    bool operator==(const ConfigFile&) const = default;
};

}  // namespace calvedo
