// Redaction: the program's own key, anywhere in any text, never reaches the log.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/brand.hpp"
#include "core/diag/redaction.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calvedo;
    using namespace calvedo::fuzz;
    FuzzedDataProvider input(data, size);
    static const char* const kKeys[] = {"message", "detail", "file", "stack", "model", "problem"};
    static const char* const kEvents[] = {"connect", "ui_error"};
    const std::string key = kKeys[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    const std::string event = kEvents[input.ConsumeIntegralInRange<std::size_t>(0, 1)];
    const std::string prefix_letters = key_prefix().substr(0, 2);
    const std::string prefixes[] = {key_prefix(), "CV-", prefix_letters + "%2d", prefix_letters + "%2D"};
    const std::string& prefix = prefixes[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
    const std::string before = input.ConsumeRandomLengthString(256);
    // A key's body as the service hands it out: letters, digits and a few marks.
    static const std::string kBodyChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.";
    std::string body;
    for (const char c : input.ConsumeRandomLengthString(64))
        body += kBodyChars[static_cast<unsigned char>(c) % kBodyChars.size()];
    const std::string after = input.ConsumeRemainingBytesAsString();
    // Only a body long enough to be told apart, and found nowhere else in the text, can show a leak.
    if (body.size() < 12 || before.find(body) != std::string::npos || after.find(body) != std::string::npos ||
        (before + after).find(body) != std::string::npos)
        return 0;

    const std::string value = before + prefix + body + after;
    const std::string redacted = redact_value(event, key, value, nullptr);
    check(redacted.find(body) == std::string::npos, "redaction leaves no key");
    std::string written;
    append_log_value(written, redacted);
    check(written.find(body) == std::string::npos, "the written value holds no key");
    return 0;
}
