// How much thread stack each level of JSON nesting costs the operations that recurse over a value, and so
// how deep a value the smallest thread stack of this build could take: the measurement behind the JSON
// nesting limit (core/json_reader.hpp). Every operation runs on a thread started as the program starts its
// workers, whose stack is first painted with a pattern; the bytes that no longer hold the pattern afterwards
// are what the operation used. Run in both builds (bench/json_depth.sh).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "base/json.hpp"
#include "core/doc/values_equal.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/json_reader.hpp"
#include "platform/thread_start.hpp"

namespace {

using calvedo::Json;

constexpr std::size_t kPainted = 1024 * 1024;
constexpr unsigned char kPaint = 0xA5;

// The stack of the calling thread as the system reserved it.
std::size_t thread_stack_bytes() {
#ifdef _WIN32
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::size_t>(high - low);
#else
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
#endif
}

// Fills the stack below the caller with the pattern and returns where the painted region ends (its lowest
// address); a frame of this size is probed page by page by the compiler, so the guard pages grow the
// stack as they would for any deep call.
[[gnu::noinline]] std::uintptr_t paint_below() {
    volatile unsigned char region[kPainted];
    for (std::size_t i = 0; i < kPainted; ++i)
        region[i] = kPaint;
    return reinterpret_cast<std::uintptr_t>(&region[0]);
}

// The lowest address below `top` that no longer holds the pattern, counted from `top`.
std::size_t used_since(std::uintptr_t bottom, std::uintptr_t top) {
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(bottom);
    std::size_t i = 0;
    while (i < top - bottom && bytes[i] == kPaint)
        ++i;
    return top - (bottom + i);
}

struct Measurement {
    std::size_t used = 0;
    std::size_t stack = 0;
};

// Runs `operation` on a thread of the program's kind and measures the stack it used.
Measurement measure(const std::function<void()>& operation) {
    Measurement out;
    calvedo::start_thread([&] {
        volatile char marker = 0;
        const auto top = reinterpret_cast<std::uintptr_t>(&marker);
        const std::uintptr_t bottom = paint_below();
        operation();
        out.used = used_since(bottom, top);
        out.stack = thread_stack_bytes();
    }).join();
    return out;
}

// A value nested `depth` levels deep, built without recursion: objects of one member, or arrays of one
// element.
Json nested(std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? "{\"member\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? "}" : "]";
    // The library's own reader does not recurse for arrays or for objects of one member.
    return Json::parse(text);
}

}  // namespace

int main() {
    using Operation = std::function<void(const Json&)>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"copy",
         [](const Json& value) {
             volatile bool kept = Json(value).is_null();
             (void)kept;
         }},
        {"compare (==)",
         [](const Json& value) {
             volatile bool same = value == value;
             (void)same;
         }},
        {"write (dump)",
         [](const Json& value) {
             volatile std::size_t n = value.dump(2).size();
             (void)n;
         }},
        {"values_equal",
         [](const Json& value) {
             volatile bool same = calvedo::values_equal(value, value);
             (void)same;
         }},
        {"value_fingerprint",
         [](const Json& value) {
             volatile std::size_t n = calvedo::value_fingerprint(value).size();
             (void)n;
         }},
        {"read back (read_json)",
         [](const Json& value) {
             volatile bool read = calvedo::read_json(value.dump()).has_value();
             (void)read;
         }},
    };
    const std::size_t low = 64, high = 512;
    std::printf("%-22s %-8s %12s %12s %14s %16s\n", "operation", "nesting", "used@64", "used@512",
                "bytes/level", "levels in stack");
    std::size_t smallest_stack = 0, worst_per_level = 0;
    for (const bool objects : {true, false}) {
        const Json shallow = nested(low, objects), deep = nested(high, objects);
        for (const auto& [name, operation] : operations) {
            const Measurement a = measure([&] { operation(shallow); });
            const Measurement b = measure([&] { operation(deep); });
            const std::size_t per_level = b.used > a.used ? (b.used - a.used) / (high - low) : 0;
            smallest_stack = b.stack;
            worst_per_level = std::max(worst_per_level, per_level);
            std::printf("%-22s %-8s %12zu %12zu %14zu %16zu\n", name, objects ? "objects" : "arrays", a.used,
                        b.used, per_level, per_level > 0 ? b.stack / per_level : 0);
        }
    }
    std::printf(
        "worker thread stack: %zu bytes; worst cost %zu bytes a level; that stack takes about %zu "
        "levels; the limit is %zu\n",
        smallest_stack, worst_per_level, worst_per_level > 0 ? smallest_stack / worst_per_level : 0,
        calvedo::kJsonNestingLimit);
    return 0;
}
