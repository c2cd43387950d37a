#include "core/keys/fail_kind.hpp"

#include <array>

namespace calvedo {

namespace {
constexpr std::array<std::string_view, 9> kWords = {"bad",     "off",   "expired", "quota", "denied",
                                                    "balance", "model", "net",     "busy"};
}

std::string_view fail_kind_word(FailKind kind) { return kWords[static_cast<std::size_t>(kind)]; }

std::optional<FailKind> fail_kind_from_word(std::string_view word) {
    for (std::size_t i = 0; i < kWords.size(); ++i)
        if (kWords[i] == word) return static_cast<FailKind>(i);
    return std::nullopt;
}

}  // namespace calvedo
