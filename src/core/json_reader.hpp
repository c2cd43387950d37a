#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace calvedo {

// How deep a JSON text from outside the program may nest: service answers, the rules, the update manifest,
// change records and every other file read back. Each open object or array is one level, the outermost
// included. Real documents need a handful of levels (a change record, which carries values out of tool
// files, a few more); copying, comparing and writing a value recurse once per level, and at this depth
// they stay far inside the smallest thread stack of either build (bench/json_depth.sh measures it).
inline constexpr std::size_t kJsonNestingLimit = 128;

// Follows the shape of a text while it is read, for rules of a document that the JSON reader does not
// know (a member given twice, say). Returning false ends the read as a failure.
class JsonShapeWatch {
  public:
    virtual ~JsonShapeWatch() = default;
    virtual bool open(bool object) = 0;                     // an object or an array begins
    virtual bool member_name(const std::string& name) = 0;  // the name of the member that follows
    virtual bool close() = 0;                               // the innermost object or array ends
    virtual bool scalar() = 0;                              // a value that is neither
};

// Reads `text` as one JSON value with nothing but white space around it. None when it is not JSON, holds
// a NUL byte (the JSON library would take it for the end of the text), nests deeper than
// kJsonNestingLimit, or `watch` refuses it. The depth is checked as the reader goes, so a deeper value is
// never built and a hostile text costs no more memory than its own bytes.
std::optional<Json> read_json(std::string_view text, JsonShapeWatch* watch = nullptr);

}  // namespace calvedo
