#include "core/tools/tool_table.hpp"

namespace calvedo {

std::string_view tool_kind_word(ToolKind kind) {
    switch (kind) {
        case ToolKind::write:
            return "write";
        case ToolKind::import:
            return "import";
        case ToolKind::guide:
            return "guide";
    }
    return "write";
}

ToolKind tool_kind(std::string_view tool) {
    if (tool == "ch") return ToolKind::import;
    if (tool == "ag" || tool == "ds") return ToolKind::guide;
    return ToolKind::write;
}

bool is_writable_tool(std::string_view tool) {
    for (auto id : kWritableToolIds)
        if (id == tool) return true;
    return false;
}

std::expected<void, Problem> writable_tool(std::string_view tool) {
    if (!is_writable_tool(tool)) return std::unexpected(Problem::refused());
    return {};
}

}  // namespace calvedo
