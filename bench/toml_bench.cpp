// Times the TOML editor on a generated configuration of about 5 MB: parse, render of the unchanged
// document, and one edit followed by a render, each against toml++ parsing the same bytes in the same
// run. Best of several runs. Build in Release:
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALVEDO_BUILD_TESTS=OFF
//         -DCALVEDO_BUILD_SHELL=OFF && cmake --build build-release --target toml_bench
//   ./build-release/toml_bench
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include <toml++/toml.h>

#include "core/doc/toml/toml_tree.hpp"

namespace {

// The thread's CPU time: on a shared machine, time spent waiting for a core is not the code's.
double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A Codex-like configuration repeated with variations until it reaches the size: profiles, provider
// tables, MCP servers with env sub-tables, comments, arrays, inline tables, numbers and dates.
std::string generate(std::size_t target) {
    std::string out =
        "# Generated configuration\n"
        "model = \"gpt-5\"\n"
        "model_provider = \"openai\"\n"
        "approval_policy = \"on-request\"  # ask before running commands\n"
        "sandbox_mode = \"workspace-write\"\n\n";
    char buffer[2048];
    for (int i = 0; out.size() < target; ++i) {
        const int n = std::snprintf(buffer, sizeof buffer,
                                    "# Profile %d\n"
                                    "[profiles.p%d]\n"
                                    "model = \"model-%d\"\n"
                                    "model_reasoning_effort = \"%s\"\n"
                                    "temperature = %d.%d\n"
                                    "max_tokens = %d\n"
                                    "enabled = %s\n"
                                    "created = 2024-%02d-%02dT10:%02d:00Z\n\n"
                                    "[model_providers.provider-%d]\n"
                                    "name = \"Provider number %d\"\n"
                                    "base_url = \"https://api%d.example.com/v1\"\n"
                                    "env_key = \"PROVIDER_%d_KEY\"\n"
                                    "wire_api = \"responses\"\n"
                                    "query_params = { api-version = \"2025-0%d-01\", region = \"eu\" }\n"
                                    "http_headers.\"X-Trace\" = \"on\"\n\n"
                                    "[mcp_servers.server_%d]\n"
                                    "command = \"npx\"\n"
                                    "args = [\"-y\", \"@example/server-%d\", \"--port\", \"%d\"]\n"
                                    "startup_timeout_sec = %d\n"
                                    "description = '''\n"
                                    "A server with a longer description\n"
                                    "that spans lines.'''\n\n"
                                    "[mcp_servers.server_%d.env]\n"
                                    "TOKEN = \"tok-%08d\\u00e9\"   # secret\n"
                                    "LEVEL = 0x%x\n\n",
                                    i, i, i, i % 3 == 0 ? "low" : "high", i % 2, i % 10, 1000 + i,
                                    i % 2 ? "true" : "false", 1 + i % 12, 1 + i % 28, i % 60, i, i, i, i,
                                    1 + i % 9, i, i, 3000 + i % 1000, 10 + i % 50, i, i, i);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const double start = now_seconds();
        f();
        best = std::min(best, now_seconds() - start);
    }
    return best;
}

}  // namespace

int main() {
    const std::string text = generate(5u << 20);
    const double mb = static_cast<double>(text.size()) / (1 << 20);
    constexpr int kRuns = 15;

    std::size_t sink = 0;
    const double ours_parse = best_seconds(kRuns, [&] {
        auto tree = calvedo::TomlTree::parse(text);
        if (!tree) std::abort();
        sink += tree->render().size() & 1;
    });
    const double reference_parse = best_seconds(kRuns, [&] {
        toml::table table = toml::parse(text);
        sink += table.size();
    });

    auto tree = calvedo::TomlTree::parse(text);
    if (!tree) {
        std::fprintf(stderr, "the generated text does not parse: %s\n", tree.error().message.c_str());
        return 1;
    }
    const double render = best_seconds(kRuns, [&] {
        const std::string rendered = tree->render();
        sink += rendered.size();
    });
    // An edit re-reads the text from the section before it: one in the middle of the file, a new key
    // of an existing provider's section, is the usual case; one in the root section, before every
    // header, re-reads everything and is the worst case. Each run adds another key to the same tree,
    // as a caller making several changes would.
    int edit_number = 0;
    const auto timed_edit = [&](calvedo::KeyPath parent) {
        return best_seconds(kRuns, [&] {
            calvedo::KeyPath path = parent;
            path.push_back("extra_" + std::to_string(edit_number++));
            if (!tree->set(path, calvedo::Json("value"))) std::abort();
            const std::string rendered = tree->render();
            sink += rendered.size();
        });
    };
    const double edit = timed_edit({"model_providers", "provider-2000"});
    const double root_edit = timed_edit({});

    std::printf("document: %.2f MB\n", mb);
    std::printf("parse:            %8.2f ms  %8.1f MB/s  ratio to toml++ %.3f (toml++ %.2f ms, %.1f MB/s)\n",
                ours_parse * 1e3, mb / ours_parse, ours_parse / reference_parse, reference_parse * 1e3,
                mb / reference_parse);
    std::printf("render unchanged: %8.2f ms  %8.1f MB/s (%.2f GB/s)\n", render * 1e3, mb / render,
                mb / render / 1024);
    std::printf(
        "set + render:     %8.2f ms  ratio to toml++ parse %.3f, to our parse + render %.3f (middle)\n",
        edit * 1e3, edit / reference_parse, edit / (ours_parse + render));
    std::printf("set + render:     %8.2f ms  ratio to toml++ parse %.3f, to our parse + render %.3f (root)\n",
                root_edit * 1e3, root_edit / reference_parse, root_edit / (ours_parse + render));
    return sink == 42 ? 1 : 0;
}
