#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvedo {

// The numbers are also the order in which the families are offered.
enum class ModelFamily : std::uint8_t {
    claude = 0,
    gpt = 1,
    deepseek = 2,
    kimi = 3,
    gemini = 4,
    none = 255,
};

// The chat family of a service model id; image, audio and other special models have none.
ModelFamily model_family(std::string_view id);

// True when a sorts before b: ids of no family first, then the families in their order, each family in
// descending byte order. Distinct ids never compare equal.
bool compare_model_ids(std::string_view a, std::string_view b);

// Stable, so equal ids keep their input order.
void sort_models(std::vector<std::string>& ids);

// The ids offered for one tool, given the service's list and the tool's hidden id prefixes: chat models
// only, none that begins with a hidden prefix (byte-wise, case-sensitive), in model order, each once.
std::vector<std::string> offered_models(const std::vector<std::string>& cached_ids,
                                        const std::vector<std::string>& hidden_prefixes);

}  // namespace calvedo
