#include "core/engine/record_fields.hpp"

#include <gtest/gtest.h>

#include "core/engine/fingerprint.hpp"

namespace calvedo {
namespace {

Document json_document(std::string_view text) {
    auto document = parse_document(FileFormat::json, text);
    if (!document) {
        ADD_FAILURE() << "does not parse: " << text;
        return std::move(*parse_document(FileFormat::json, std::nullopt));
    }
    return std::move(*document);
}

TEST(RecordFields, UpdatableKeys) {
    const std::pair<KeyPath, bool> cases[] = {
        {{"model"}, true},
        {{"model", "name"}, true},
        {{"providers", "x", "model"}, true},
        {{"agent", "entries"}, true},
        {{"default_model"}, true},
        {{"a", "inferenceModels"}, true},
        {{"x", "inferenceGatewayApiKey"}, true},
        {{"env", "ANTHROPIC_MODEL"}, false},
        {{"name"}, false},
        {{"x", "model", "name"}, false},
        {{"model", "name", "x"}, false},
        {{"Model"}, false},
        {{"models"}, false},
        {{}, false},
    };
    for (const auto& [path, updatable] : cases) {
        EXPECT_EQ(is_updatable_key(path), updatable) << Json(path).dump();
    }
}

TEST(RecordFields, FieldIntact) {
    const Document doc = json_document(R"({"a": {"x": 1, "y": [2, 3]}, "n": 1, "s": "v"})");
    const std::string ours_a = value_fingerprint(Json::parse(R"({"y":[2,3],"x":1})"));
    struct Case {
        const char* name;
        KeyPath path;
        std::optional<std::string> ours;
        bool intact;
    };
    const Case cases[] = {
        {"absent and removed by us", {"gone"}, std::nullopt, true},
        {"absent though we wrote it", {"gone"}, value_fingerprint(Json("v")), false},
        {"present though we removed it", {"s"}, std::nullopt, false},
        {"same value, other spacing and member order", {"a"}, ours_a, true},
        {"other value", {"s"}, value_fingerprint(Json("w")), false},
        {"integer where we wrote a float", {"n"}, value_fingerprint(Json(1.0)), false},
        {"nested key", {"a", "x"}, value_fingerprint(Json(1)), true},
    };
    for (const auto& c : cases) {
        const Field field{c.path, std::nullopt, c.ours, {}};
        EXPECT_EQ(field_intact(doc, field), c.intact) << c.name;
    }
}

TEST(RecordFields, MissingParents) {
    const KeyPath abc = {"a", "b", "c"};
    EXPECT_EQ(missing_parents(json_document(""), abc), (std::vector<KeyPath>{{"a"}, {"a", "b"}}));
    EXPECT_EQ(missing_parents(json_document(R"({"a": {}})"), abc), (std::vector<KeyPath>{{"a", "b"}}));
    EXPECT_EQ(missing_parents(json_document(R"({"a": {"b": {}}})"), abc), std::vector<KeyPath>{});
    // A plain value in the way is not listed; the change that follows fails on it.
    EXPECT_EQ(missing_parents(json_document(R"({"a": "x"})"), abc), (std::vector<KeyPath>{{"a", "b"}}));
    EXPECT_EQ(missing_parents(json_document(""), {"a"}), std::vector<KeyPath>{});
    EXPECT_EQ(missing_parents(json_document(""), {}), std::vector<KeyPath>{});
}

}  // namespace
}  // namespace calvedo
