#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/keys/fail_kind.hpp"

namespace calvedo {

struct App;

// A key-authenticated GET of the service's JSON: net when no answer arrives or a 2xx answer is not JSON,
// otherwise the class of a failed answer.
std::expected<Json, FailKind> get_json(const App& app, std::string_view path, const std::string& key);

// The ids of the service's model list for `key`, in the service's order, duplicates kept.
std::expected<std::vector<std::string>, FailKind> list_models(const App& app, const std::string& key);

}  // namespace calvedo
