// What the fuzz targets share: how a broken property ends a run, and the edits they try.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/document.hpp"

namespace calvedo::fuzz {

// A broken property ends the run the way a crash does, so libFuzzer keeps the input that shows it.
inline void check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// The same, naming the edit that broke it.
inline void check(bool holds, const char* property, const KeyPath& path, const Json& value) {
    if (!holds) std::fprintf(stderr, "at %s with %s\n", Json(path).dump().c_str(), value.dump().c_str());
    check(holds, property);
}

// The bytes a document renders back unchanged: a text that was not blank, with line breaks of one style
// (a file that mixes them is written with CR LF throughout).
inline bool renders_back_exactly(std::string_view bytes, const Document& document) {
    if (document.was_empty) return false;
    if (!document.crlf) return true;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1))
        if (lf == 0 || bytes[lf - 1] != '\r') return false;
    return true;
}

// Choices made from the input itself, so that every input always makes the same ones.
class Choices {
  public:
    explicit Choices(std::string_view bytes) : state_(std::hash<std::string_view>{}(bytes) | 1) {}
    std::size_t next(std::size_t count) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return count == 0 ? 0 : static_cast<std::size_t>(state_ % count);
    }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[next(items.size())];
    }

  private:
    std::uint64_t state_;
};

// Values of every kind the engine writes, and some it never does.
inline std::vector<Json> edit_values() {
    return {Json("cv-fuzz-key-0001"),
            Json("https://www.calvedo-api.io/v1"),
            Json("with \"quotes\", \\ and # and \u00e9"),
            Json(""),
            Json(7),
            Json(-1),
            Json(2.5),
            Json(1.0),
            Json(true),
            Json(nullptr),
            Json::array({"a", 1, Json::object({{"k", "v"}})}),
            Json::object({{"name", "Calvedo"}, {"models", Json::array({"m1", "m2"})}}),
            Json::object()};
}

// Every path to a member of the value, objects only and at most `depth` keys deep, in document order.
inline void member_paths(const Json& value, KeyPath& prefix, std::size_t depth, std::vector<KeyPath>& out) {
    if (!value.is_object() || depth == 0 || out.size() > 64) return;
    for (const auto& [name, member] : value.items()) {
        prefix.push_back(name);
        out.push_back(prefix);
        member_paths(member, prefix, depth - 1, out);
        prefix.pop_back();
    }
}

// The paths an edit may take: the document's own, and the ones the engine writes.
inline std::vector<KeyPath> edit_paths(const Json& root) {
    std::vector<KeyPath> paths = {{"model"},
                                  {"env", "ANTHROPIC_BASE_URL"},
                                  {"model_providers", "calvedo", "base_url"},
                                  {"GEMINI_API_KEY"},
                                  {"a", "b", "c"}};
    KeyPath prefix;
    member_paths(root, prefix, 3, paths);
    return paths;
}

}  // namespace calvedo::fuzz
