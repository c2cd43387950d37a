// JSON from outside the program (service answers, the rules, the update manifest): a text reads exactly
// when the JSON library accepts it, it holds no NUL byte and it nests no deeper than the limit; what reads
// is the library's own value; and the documents built on the reader never take more than it accepts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/api/rules_document.hpp"
#include "core/brand.hpp"
#include "core/json_reader.hpp"
#include "fuzz_support.hpp"
#include "update/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calvedo;
    using namespace calvedo::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = read_json(bytes);
    const bool has_nul = bytes.find('\0') != std::string_view::npos;
    const auto depth = has_nul ? std::nullopt : json_depth(bytes);
    check(read.has_value() == (depth && *depth <= kJsonNestingLimit),
          "a text reads exactly when it is JSON, without a NUL byte, and no deeper than the limit");
    if (read) check(*read == Json::parse(bytes), "what reads is the JSON library's own value");

    const auto rules = read_rules_document(bytes, default_rules(compiled_brand()));
    check(!rules || read.has_value(), "a rules document is read by the one reader");
    const auto manifest = read_update_manifest(bytes, "windows-x86_64", "nsis");
    check(!manifest || read.has_value(), "an update manifest is read by the one reader");
    return 0;
}
