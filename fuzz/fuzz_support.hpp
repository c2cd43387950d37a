// What the fuzz targets share: how a broken property ends a run, and the edits they try.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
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

// The deepest nesting of a text the JSON library accepts, counted without building any value (the library's
// reader does not recurse; building a deep value does); none when the library refuses the text.
inline std::optional<std::size_t> json_depth(std::string_view bytes) {
    class DepthCount final : public nlohmann::json_sax<Json> {
      public:
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return enter(); }
        bool key(string_t&) override { return true; }
        bool end_object() override { return leave(); }
        bool start_array(std::size_t) override { return enter(); }
        bool end_array() override { return leave(); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
            return false;
        }
        std::size_t deepest = 0;

      private:
        bool enter() {
            deepest = std::max(deepest, ++depth_);
            return true;
        }
        bool leave() {
            --depth_;
            return true;
        }
        std::size_t depth_ = 0;
    };
    DepthCount count;
    if (!Json::sax_parse(bytes, &count)) return std::nullopt;
    return count.deepest;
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

// Whether one path holds the other (or both are the same): a change at one may change what the other reads.
inline bool related(const KeyPath& a, const KeyPath& b) {
    const std::size_t common = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
}

// A removal at `removed` leaves every path unrelated to it reading in `after` as it read in `before`.
inline void check_others_kept(const Document& before, const Document& after,
                              const std::vector<KeyPath>& paths, const KeyPath& removed,
                              const char* property) {
    for (const auto& other : paths) {
        if (related(other, removed)) continue;
        const auto was = get_value(before, other);
        const auto now = get_value(after, other);
        check(was.has_value() == now.has_value() && (!was || values_equal(*was, *now)), property, other,
              Json(removed));
    }
}

}  // namespace calvedo::fuzz
