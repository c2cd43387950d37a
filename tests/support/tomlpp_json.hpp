#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include <toml++/toml.h>

#include "base/json.hpp"

namespace calvedo::testing {

// What toml++, an independent TOML 1.0 reader, sees in a node, as JSON read the way this program reads TOML
// (nan and the infinities are null); nothing when the node holds a value JSON has no form for (dates and
// times).
inline std::optional<Json> tomlpp_json(const ::toml::node& node) {
    if (auto s = node.as_string()) return Json(s->get());
    if (auto i = node.as_integer()) return Json(i->get());
    if (auto f = node.as_floating_point()) return std::isfinite(f->get()) ? Json(f->get()) : Json();
    if (auto b = node.as_boolean()) return Json(b->get());
    if (auto a = node.as_array()) {
        Json out = Json::array();
        for (const ::toml::node& e : *a) {
            auto v = tomlpp_json(e);
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        return out;
    }
    if (auto t = node.as_table()) {
        Json out = Json::object();
        for (const auto& [k, v] : *t) {
            auto j = tomlpp_json(v);
            if (!j) return std::nullopt;
            out[std::string(k.str())] = std::move(*j);
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace calvedo::testing
