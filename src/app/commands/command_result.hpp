#pragma once

#include <expected>

#include "base/json.hpp"
#include "core/problem/problem.hpp"

namespace calvedo {

// What a command settles with: the resolve value, or the rejection value (a Problem object or a text).
using CommandResult = std::expected<Json, Json>;

inline CommandResult reject_with(const Problem& problem) {
    return std::unexpected(problem_to_json(problem));
}

}  // namespace calvedo
