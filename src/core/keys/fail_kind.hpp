#pragma once

#include <optional>
#include <string_view>

namespace calvedo {

// The class of a failed service call. The order is the one the page and the reports know.
enum class FailKind { bad, off, expired, quota, denied, balance, model, net, busy };

std::string_view fail_kind_word(FailKind kind);
std::optional<FailKind> fail_kind_from_word(std::string_view word);

}  // namespace calvedo
