#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace calvedo {

// A syntax error of an editor: where it begins in the parsed text (a byte offset), when the editor knows.
struct SyntaxError {
    std::optional<std::size_t> offset;
    std::string message;
};

}  // namespace calvedo
