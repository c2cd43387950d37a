// Parse, render and edit speed of the JSON-with-comments tree against nlohmann::json::parse on the same
// bytes. Build in Release (cmake -DCMAKE_BUILD_TYPE=Release) before reading the numbers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/doc/jsonc/jsonc_tree.hpp"

namespace {

using calvedo::Json;
using calvedo::JsoncTree;
using calvedo::KeyPath;

struct Style {
    bool comments;
    bool trailing_commas;
};

// A file shaped like a large tool state file (~/.claude.json grows to megabytes): many project entries, each
// with arrays of strings, a history of small objects, nested server tables and numbers of every kind.
std::string generate(Style style, std::size_t target_bytes) {
    std::string out = "{\n";
    if (style.comments) out += "  // State of every project the tool has seen.\n";
    out += "  \"$schema\": \"https://example.test/state.schema.json\",\n  \"numStartups\": 412,\n";
    out += "  \"projects\": {\n";
    const auto comma = [&](bool last) {
        if (!last || style.trailing_commas) out += ',';
        out += '\n';
    };
    for (int p = 0; out.size() < target_bytes; ++p) {
        if (p > 0) out += ",\n";
        if (style.comments) out += "    /* project " + std::to_string(p) + " */\n";
        out += "    \"/home/user/src/project-" + std::to_string(p) + "\": {\n";
        out += "      \"allowedTools\": [\n";
        const char* tools[] = {"Bash(npm run test:*)", "Bash(git status)", "Read(~/.zshrc)", "Edit(src/**)"};
        for (int t = 0; t < 4; ++t) {
            out += "        \"" + std::string(tools[t]) + "\"";
            comma(t == 3);
        }
        out += "      ],\n      \"history\": [\n";
        for (int h = 0; h < 6; ++h) {
            out += "        {\"display\": \"fix the failing test in module " + std::to_string(h) +
                   " \\\"quoted\\\" \\u00e9 é\", \"pastedContents\": {}, \"at\": " +
                   std::to_string(1700000000000 + h * 7919) + "}";
            comma(h == 5);
        }
        out += "      ],\n      \"mcpServers\": {\n        \"docs\": {\n";
        out += "          \"type\": \"stdio\",\n          \"command\": \"npx\",\n";
        out += "          \"args\": [\"-y\", \"@example/docs-server\", \"--port\", \"8123\"],\n";
        out += "          \"env\": {\"DOCS_TOKEN\": \"tok-" + std::to_string(p) + "\"}";
        if (style.comments) out += " // per project";
        out += '\n';
        out += "        }\n      },\n";
        out += "      \"lastCost\": 0." + std::to_string(1234 + p) + ",\n";
        out += "      \"lastTotalInputTokens\": " + std::to_string(120000 + p) + ",\n";
        out += "      \"lastRatio\": -1.5e-3,\n      \"hasTrustDialogAccepted\": true,\n";
        out += "      \"lastSessionId\": null";
        comma(true);
        out += "    }";
    }
    out += "\n  },\n  \"autoUpdates\": false\n}\n";
    return out;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

double mb_per_s(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / 1e6 / seconds;
}

JsoncTree must_parse(const std::string& text) {
    auto tree = JsoncTree::parse(text);
    if (!tree) {
        std::fprintf(stderr, "parse failed at %zu: %s\n", tree.error().offset.value_or(0),
                     tree.error().message.c_str());
        std::exit(1);
    }
    return std::move(*tree);
}

}  // namespace

int main() {
    constexpr std::size_t kTarget = 5'000'000;
    constexpr int kRounds = 25;
    const std::string plain = generate({false, false}, kTarget);
    const std::string commented = generate({true, false}, kTarget);
    const std::string jsonc = generate({true, true}, kTarget);
    std::printf("text sizes: plain %zu, with comments %zu, with comments and trailing commas %zu bytes\n",
                plain.size(), commented.size(), jsonc.size());

    std::size_t sink = 0;
    const JsoncTree tree = must_parse(jsonc);
    // Edits in the middle of the file and at its root: what connect and restore do.
    const std::string middle = "/home/user/src/project-" + std::to_string(jsonc.size() / 4000);
    struct Edit {
        const char* name;
        KeyPath path;
        bool remove = false;
        double best = 1e100;
    };
    Edit edits[] = {
        {"set, replace", {"projects", middle, "lastSessionId"}},
        {"set, append", {"projects", middle, "mcpServers", "calvedo"}},
        {"set, append at root", {"env"}},
        {"remove", {"projects", middle, "mcpServers"}, true},
    };
    const Json value = {{"type", "http"}, {"url", "https://api.example.test"}};

    // Every round measures everything once, and each figure is the best of its rounds: on a busy machine
    // the quantities compared then share the same quiet moments.
    double ours_plain = 1e100, theirs_plain = 1e100, ours_commented = 1e100, theirs_commented = 1e100;
    double ours_jsonc = 1e100, render = 1e100;
    for (int round = 0; round < kRounds; ++round) {
        ours_plain = std::min(ours_plain, seconds([&] { sink += must_parse(plain).root_is_object(); }));
        theirs_plain = std::min(theirs_plain, seconds([&] { sink += nlohmann::json::parse(plain).size(); }));
        ours_commented =
            std::min(ours_commented, seconds([&] { sink += must_parse(commented).root_is_object(); }));
        theirs_commented = std::min(theirs_commented, seconds([&] {
                                        sink += nlohmann::json::parse(commented, nullptr, true,
                                                                      /*ignore_comments=*/true)
                                                    .size();
                                    }));
        ours_jsonc = std::min(ours_jsonc, seconds([&] { sink += must_parse(jsonc).root_is_object(); }));
        render = std::min(render, seconds([&] { sink += tree.render().size(); }));
        for (Edit& edit : edits) {
            JsoncTree copy = must_parse(jsonc);
            edit.best = std::min(edit.best, seconds([&] {
                                     if (edit.remove) {
                                         copy.remove(edit.path);
                                     } else if (!copy.set(edit.path, value)) {
                                         std::exit(1);
                                     }
                                     sink += copy.render().size();
                                 }));
            if (copy.get(edit.path) != (edit.remove ? std::nullopt : std::optional<Json>(value)))
                std::exit(1);
        }
    }

    std::printf("parse, plain JSON:      ours %7.1f MB/s  nlohmann %6.1f MB/s  ratio ours/nlohmann %.3f\n",
                mb_per_s(plain.size(), ours_plain), mb_per_s(plain.size(), theirs_plain),
                ours_plain / theirs_plain);
    std::printf("parse, with comments:   ours %7.1f MB/s  nlohmann %6.1f MB/s  ratio ours/nlohmann %.3f\n",
                mb_per_s(commented.size(), ours_commented), mb_per_s(commented.size(), theirs_commented),
                ours_commented / theirs_commented);
    std::printf("parse, comments and trailing commas: ours %7.1f MB/s (%.2f ms)\n",
                mb_per_s(jsonc.size(), ours_jsonc), ours_jsonc * 1000);
    std::printf("render unchanged:       %.2f GB/s (%.3f ms)\n", mb_per_s(jsonc.size(), render) / 1000,
                render * 1000);
    double worst_edit = 0;
    for (const Edit& edit : edits) {
        std::printf("%-20s + render: %.2f ms  ratio to one parse + one render %.2f\n", edit.name,
                    edit.best * 1000, edit.best / (ours_jsonc + render));
        worst_edit = std::max(worst_edit, edit.best / (ours_jsonc + render));
    }
    // A name repeated all through a large object goes in a couple of passes, however often it is repeated:
    // side by side, and apart.
    const auto duplicates = [](bool side_by_side) {
        std::string out = "{\n";
        for (int i = 0; i < 100'000; ++i) {
            if (!side_by_side && i % 2 == 1) {
                out += "  \"keep" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
                continue;
            }
            out += "  \"dup\": \"value " + std::to_string(i) + "\",\n";
        }
        return out + "  \"last\": true\n}\n";
    };
    double worst_duplicates = 0;
    for (const bool side_by_side : {true, false}) {
        const std::string text = duplicates(side_by_side);
        double parse_render = 1e100, remove_all = 1e100;
        for (int round = 0; round < 5; ++round) {
            parse_render = std::min(parse_render, seconds([&] { sink += must_parse(text).render().size(); }));
            JsoncTree copy = must_parse(text);
            remove_all = std::min(remove_all, seconds([&] {
                                      copy.remove({"dup"});
                                      sink += copy.render().size();
                                  }));
            if (copy.get({"dup"}) || !copy.get({"last"})) std::exit(1);
        }
        std::printf("remove 100000 copies of a name (%s): %.2f ms  ratio to one parse + one render %.2f\n",
                    side_by_side ? "side by side" : "apart", remove_all * 1000, remove_all / parse_render);
        worst_duplicates = std::max(worst_duplicates, remove_all / parse_render);
    }

    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf(
        "targets: parse no slower than nlohmann %s; unchanged render >= 1 GB/s %s; "
        "edit <= one parse + one render %s; removing every copy of a name <= 4 parses + renders %s\n",
        verdict(ours_plain <= theirs_plain && ours_commented <= theirs_commented),
        verdict(mb_per_s(jsonc.size(), render) >= 1000), verdict(worst_edit <= 1.0),
        verdict(worst_duplicates <= 4.0));
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
