// The one reader of JSON from outside the program: the nesting limit, the bytes it refuses, and the watch
// that documents with rules of their own use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.hpp"

namespace calvedo {
namespace {

std::string arrays_deep(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string objects_deep(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(JsonReader, WhatReadsAndWhatDoesNot) {
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"arrays at the limit", arrays_deep(kJsonNestingLimit), true},
        {"arrays one past it", arrays_deep(kJsonNestingLimit + 1), false},
        {"objects at the limit", objects_deep(kJsonNestingLimit), true},
        {"objects one past it", objects_deep(kJsonNestingLimit + 1), false},
        {"the limit counted across kinds", "[{\"a\":" + arrays_deep(kJsonNestingLimit - 1) + "}]", false},
        {"deep but closed again, then more", "[" + arrays_deep(kJsonNestingLimit - 1) + ",[1]]", true},
        {"a scalar", "\"text\"", true},
        {"white space around", " \t\r\n{\"a\":[1,2]}\n ", true},
        {"a NUL byte after the value", std::string("{}\0{", 4), false},
        {"a NUL byte inside a string", std::string("[\"a\0b\"]", 7), false},
        {"something after the value", "{} {}", false},
        {"not JSON", "<html>", false},
        {"empty", "", false},
        {"a comment", "{} // no", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_json(c.text).has_value(), c.reads) << c.name;
}

TEST(JsonReader, ValuesKeepTheirMembersInOrder) {
    const auto value = read_json(R"({"b":1,"a":[true,null,2.5,"x"],"c":{"d":-3}})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"({"b":1,"a":[true,null,2.5,"x"],"c":{"d":-3}})");
}

// Records every event, and refuses at the event named.
class RecordingWatch final : public JsonShapeWatch {
  public:
    explicit RecordingWatch(std::string refuse_at = {}) : refuse_at_(std::move(refuse_at)) {}
    bool open(bool object) override { return note(object ? "{" : "["); }
    bool member_name(const std::string& name) override { return note("." + name); }
    bool close() override { return note("end"); }
    bool scalar() override { return note("v"); }
    std::vector<std::string> events;

  private:
    bool note(std::string event) {
        events.push_back(event);
        return event != refuse_at_;
    }
    std::string refuse_at_;
};

TEST(JsonReader, TheWatchSeesTheShapeAndCanRefuse) {
    RecordingWatch watch;
    ASSERT_TRUE(read_json(R"({"a":[1,{}],"b":null})", &watch).has_value());
    EXPECT_EQ(watch.events,
              (std::vector<std::string>{"{", ".a", "[", "v", "{", "end", "end", ".b", "v", "end"}));

    RecordingWatch refusing(".b");
    EXPECT_FALSE(read_json(R"({"a":1,"b":2})", &refusing).has_value());
}

TEST(JsonReader, FarTooDeepTextsAreRefusedWithoutBuildingThem) {
    EXPECT_FALSE(read_json(arrays_deep(50'000)).has_value());
    EXPECT_FALSE(read_json(std::string(2'000'000, '[')).has_value());
    // The reader stops at the first level past the limit: a watch sees no more than that.
    RecordingWatch watch;
    EXPECT_FALSE(read_json(std::string(2'000'000, '['), &watch).has_value());
    EXPECT_EQ(watch.events.size(), kJsonNestingLimit);
}

}  // namespace
}  // namespace calvedo
