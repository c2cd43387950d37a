// Gemini CLI's .env through a connect and a key-by-key restore: what the tool read before, it reads again.
#include <gtest/gtest.h>

#include "core/engine/restore_engine.hpp"
#include "engine/engine_env.hpp"

namespace calvedo {
namespace {

using namespace calvedo::testing;

struct EnvCase {
    const char* name;
    std::string text;
};

// A hand edit after the connect makes the restore go key by key instead of putting the backup back.
TEST(EnvLineRestore, AKeyByKeyRestoreGivesTheUsersOwnLinesBack) {
    const EnvCase cases[] = {
        {"exported, quoted, commented",
         "# mine\nexport GEMINI_API_KEY=\"AIzaSyA-personal-0000\"   # AI Studio\nNO_COLOR=1\n"},
        {"single quotes and a comment", "GEMINI_API_KEY='AIzaSyA-personal-0000' # note\n"},
        {"spaced, bare and a comment", "  export GEMINI_API_KEY = AIzaSyA-personal-0000  # note\n"},
        {"a PEM block that holds a line like an assignment",
         "CERT=\"-----BEGIN CERTIFICATE-----\nGEMINI_API_KEY=inside\nMIIB/x+y==\n-----END "
         "CERTIFICATE-----\"\n"
         "NO_COLOR=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEnv env;
        const std::string file = env.path("gm", 0);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        write_text(file, c.text);
        const auto cert = env.value(file, FileFormat::env, {"CERT"});

        ASSERT_TRUE(env.connect("gm"));
        EXPECT_EQ(env.value(file, FileFormat::env, {"GEMINI_API_KEY"}), Json(kKey));
        EXPECT_EQ(env.value(file, FileFormat::env, {"CERT"}), cert);

        write_text(file, read_text(file) + "DEBUG=1\n");
        auto kept = restore_tool(env.app, "gm");
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, std::vector<std::string>{});
        EXPECT_EQ(read_text(file), c.text + "DEBUG=1\n");
    }
}

// The realistic file assigns the key twice; the last line, quoted with a comment after it, is the one Gemini
// CLI uses, and it comes back as it was (the earlier one went at the connect, as every duplicate does).
TEST(EnvLineRestore, TheRotatedKeyOfARealFileComesBackAsGeminiReadIt) {
    EngineEnv env;
    install_tool_fixture(env.app, "gm", "realistic");
    const std::string file = env.path("gm", 0);
    const std::string original = read_text(file);
    const std::string rotated =
        "GEMINI_API_KEY=\"AIzaSyB-NewerKeyRotatedInSeptember-0000\"  # rotated 2025-09\n";
    ASSERT_NE(original.find(rotated), std::string::npos);
    EXPECT_EQ(env.value(file, FileFormat::env, {"GEMINI_API_KEY"}),
              Json("AIzaSyB-NewerKeyRotatedInSeptember-0000"));

    ASSERT_TRUE(env.connect("gm"));
    write_text(file, read_text(file) + "DEBUG=1\n");
    ASSERT_TRUE(restore_tool(env.app, "gm"));
    const std::string restored = read_text(file);
    EXPECT_NE(restored.find(rotated), std::string::npos) << restored;
    EXPECT_EQ(env.value(file, FileFormat::env, {"GEMINI_API_KEY"}),
              Json("AIzaSyB-NewerKeyRotatedInSeptember-0000"));
}

}  // namespace
}  // namespace calvedo
