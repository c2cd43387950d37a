#include "core/doc/jsonc/jsonc_writer.hpp"

#include <algorithm>

#include "core/doc/jsonc/jsonc_tree.hpp"

namespace calvedo::jsonc {
namespace {

// Invalid UTF-8 in a caller's string becomes U+FFFD rather than an exception: the written text must stay
// valid for the parse that checks it.
std::string dump_scalar(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string quote(std::string_view text) {
    return dump_scalar(Json(std::string(text)));
}

void write_value(const Json& value, std::string_view unit, std::string_view indent, std::string& out) {
    const bool object = value.is_object();
    if ((!object && !value.is_array()) || value.empty()) {
        out += object ? "{}" : value.is_array() ? "[]" : dump_scalar(value);
        return;
    }
    std::string inner(indent);
    inner += unit;
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += first ? "\n" : ",\n";
        first = false;
        out += inner;
        if (object) {
            out += quote(it.key());
            out += ": ";
        }
        write_value(*it, unit, inner, out);
    }
    out += '\n';
    out += indent;
    out += object ? '}' : ']';
}

std::size_t value_depth(const Json& value) {
    if (!value.is_object() && !value.is_array()) return 0;
    std::size_t deepest = 0;
    for (const auto& child : value)
        deepest = std::max(deepest, value_depth(child));
    return 1 + (value.is_object() && !value.empty() ? 1 : 0) + deepest;
}

}  // namespace calvedo::jsonc

namespace calvedo {

std::string json_to_tree_value(const Json& value) {
    std::string out;
    jsonc::write_value(value, "  ", "", out);
    return out;
}

}  // namespace calvedo
