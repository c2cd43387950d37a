#pragma once

#include <optional>

#include <toml++/toml.h>

#include "core/json.hpp"

namespace calvedo::testing {

// What toml++, an independent TOML 1.0 reader, sees in a node, as plain JSON; nothing when the node holds a
// value JSON has no form for (dates and times).
inline std::optional<Json> tomlpp_json(const ::toml::node& node) {
    if (auto s = node.as_string()) return Json(s->get());
    if (auto i = node.as_integer()) return Json(i->get());
    if (auto f = node.as_floating_point()) return Json(f->get());
    if (auto b = node.as_boolean()) return Json(b->get());
    if (auto a = node.as_array()) {
        Json out = Json::array();
        for (const ::toml::node& e : *a) {
            auto v = tomlpp_json(e);
            if (!v) return std::nullopt;
            out.push_back(*v);
        }
        return out;
    }
    if (auto t = node.as_table()) {
        Json out = Json::object();
        for (const auto& [k, v] : *t) {
            auto j = tomlpp_json(v);
            if (!j) return std::nullopt;
            out[std::string(k.str())] = *j;
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace calvedo::testing
