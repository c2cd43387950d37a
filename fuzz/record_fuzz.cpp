// Change records: a text reads as a record only when it is one JSON value with nothing but white space
// around it, and a record that reads is written back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine/record_format.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calvedo;
    using namespace calvedo::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = record_from_text(bytes);
    if (!record) return 0;
    check(bytes.find('\0') == std::string_view::npos && Json::accept(bytes),
          "a record is one JSON value with only white space around it");
    if (const auto text = record_to_text(*record)) {
        const auto again = record_from_text(*text);
        check(again && *again == *record, "a written record reads back as itself");
    }
    return 0;
}
