#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/doc/document.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;

const fs::path kTools = fs::path(CALVEDO_TEST_DIR) / "fixtures" / "tools";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<FileFormat> format_of(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".json" || ext == ".jsonc") return FileFormat::json;
    if (ext == ".toml") return FileFormat::toml;
    if (ext == ".env") return FileFormat::env;
    return std::nullopt;
}

std::string with_bom_and_crlf(std::string_view text) {
    std::string out = "\xEF\xBB\xBF";
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The tools' own files, untouched, must come back byte for byte.
TEST(ToolFixtures, EveryFileRendersBackByteForByte) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kTools)) {
        const auto format = format_of(entry.path());
        if (!entry.is_regular_file() || !format) continue;
        SCOPED_TRACE(entry.path().string());
        ++files;
        const std::string bytes = read_bytes(entry.path());
        auto doc = parse_document(*format, bytes);
        ASSERT_TRUE(doc);
        const bool crlf_bom = entry.path().filename().string().find(".crlf-bom.") != std::string::npos;
        EXPECT_EQ(doc->bom, crlf_bom);
        EXPECT_EQ(doc->crlf, crlf_bom);
        EXPECT_EQ(render_document(*doc), bytes);
    }
    EXPECT_GT(files, 30);
}

// The same change to a file and to its copy with a mark and CR LF gives the same text in both styles.
TEST(ToolFixtures, MarkAndCrLfCopiesEditLikeTheirOriginals) {
    struct Edit {
        const char* stem;  // folder and name before the variant
        const char* ext;
        KeyPath path;
        Json value;
    };
    const Edit edits[] = {
        {"cc/settings", "json", {"env", "ANTHROPIC_BASE_URL"}, Json("https://calvedo-api.io")},
        {"cc/settings", "json", {"calvedo", "new", "deep"}, Json::parse(R"({"a": [1, 2.5]})")},
        {"cd/claude_desktop_config", "json", {"deploymentMode"}, Json("3p")},
        {"cd/configLibrary/_meta", "json", {"appliedId"}, Json("00000000-0000-4000-8000-000000000000")},
        {"cx/config", "toml", {"model_providers", "calvedo", "base_url"}, Json("https://calvedo-api.io/v1")},
        {"cx/config", "toml", {"model"}, Json("calvedo-model")},
        {"gm/env", "env", {"GEMINI_API_KEY"}, Json("cv-key")},
        {"gm/settings", "json", {"model", "name"}, Json("gemini-x")},
        {"km/config", "toml", {"default_model"}, Json("calvedo/kimi")},
        {"km/config", "toml", {"providers", "calvedo", "type"}, Json("openai")},
        {"oc/opencode",
         "jsonc",
         {"provider", "calvedo", "options", "baseURL"},
         Json("https://calvedo-api.io")},
        {"wb/models", "json", {"availableModels"}, Json::parse(R"(["calvedo-a"])")},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(std::string(edit.stem) + " " + Json(edit.path).dump());
        const auto format = format_of(std::string("file.") + edit.ext).value();
        const std::string plain = read_bytes(kTools / (std::string(edit.stem) + ".realistic." + edit.ext));
        const std::string styled = read_bytes(kTools / (std::string(edit.stem) + ".crlf-bom." + edit.ext));
        auto plain_doc = parse_document(format, plain);
        auto styled_doc = parse_document(format, styled);
        ASSERT_TRUE(plain_doc && styled_doc);
        ASSERT_TRUE(set_value(*plain_doc, edit.path, edit.value));
        ASSERT_TRUE(set_value(*styled_doc, edit.path, edit.value));
        const std::string plain_text = render_document(*plain_doc);
        EXPECT_NE(plain_text, plain);
        EXPECT_EQ(render_document(*styled_doc), with_bom_and_crlf(plain_text));
        auto reread = parse_document(format, render_document(*styled_doc));
        ASSERT_TRUE(reread);
        ASSERT_TRUE(get_value(*reread, edit.path));
        EXPECT_TRUE(values_equal(*get_value(*reread, edit.path), edit.value));
    }
}

TEST(ToolFixtures, LegacyFlatGeminiSettingsRefuseANestedModel) {
    const std::string bytes = read_bytes(kTools / "gm/settings.legacy-flat.json");
    auto doc = parse_document(FileFormat::json, bytes);
    ASSERT_TRUE(doc);
    auto result = set_value(*doc, {"model", "name"}, Json("gemini-x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "model");
    EXPECT_EQ(render_document(*doc), bytes);
}

TEST(ToolFixtures, GeminiEnvKeepsOneKeyLineWhereTheLastStood) {
    const std::string bytes = read_bytes(kTools / "gm/env.realistic.env");
    auto doc = parse_document(FileFormat::env, bytes);
    ASSERT_TRUE(doc);
    // A quoted value followed by a comment is read as dotenv, Gemini CLI's reader, reads it.
    EXPECT_EQ(get_value(*doc, {"GEMINI_API_KEY"}), Json("AIzaSyB-NewerKeyRotatedInSeptember-0000"));
    ASSERT_TRUE(set_value(*doc, {"GEMINI_API_KEY"}, Json("cv-key")));
    std::string expected = bytes;
    expected.erase(expected.find("export GEMINI_API_KEY="),
                   std::string("export GEMINI_API_KEY=AIzaSyD-0ldKeyFromAiStudio-000000000000\n").size());
    const std::string last = "GEMINI_API_KEY=\"AIzaSyB-NewerKeyRotatedInSeptember-0000\"  # rotated 2025-09";
    expected.replace(expected.find(last), last.size(), "GEMINI_API_KEY=\"cv-key\"  # rotated 2025-09");
    EXPECT_EQ(render_document(*doc), expected);
}

}  // namespace
}  // namespace calvedo
