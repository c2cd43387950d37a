/*
 * Turns a tool's word, a model, the offered models, a key and an origin into file plans: which
 * configuration files to change and the patches for each. tool_plan looks up the tool's files and
 * hands them to one builder per tool, which addresses them by position, so the order
 * tool_config_files returns is part of the contract. Nothing is written here; the caller gets the
 * plans. Builders whose result depends on what a file already holds read it through the ReadCache.
 */
#include "core/tools/catalog.hpp"

#include <algorithm>
#include <set>

#include "core/doc/document.hpp"
#include "core/doc/read_cache.hpp"
#include "core/state/app.hpp"
#include "core/tools/detection.hpp"
#include "core/tools/model_family.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

// These two helpers differ in the value alone: a patch with a value sets the key, one holding
// nullopt removes it. Builders that need the two trailing flags of Patch build it directly.
Patch set(KeyPath path, Json value) {
    return Patch{std::move(path), std::move(value)};
}
Patch remove(KeyPath path) {
    return Patch{std::move(path), std::nullopt};
}

// OpenCode and Kimi Code group models by the request format their provider speaks: gemini, claude and gpt
// have their own; every other family shares the OpenAI-compatible one.
enum class ProviderKind { gemini, claude, gpt, compatible };

// A family without a case of its own lands in default, so a new family is treated as
// OpenAI-compatible until it gets one here.
ProviderKind provider_kind(std::string_view model) {
    switch (model_family(model)) {
        case ModelFamily::gemini:
            return ProviderKind::gemini;
        case ModelFamily::claude:
            return ProviderKind::claude;
        case ModelFamily::gpt:
            return ProviderKind::gpt;
        default:
            return ProviderKind::compatible;
    }
}

// The greatest offered "claude-<tier>-" id, or the model itself when the model is not a "claude-" id or no
// offered id has that tier.
std::string tier_choice(const std::string& model, const std::vector<std::string>& offered,
                        std::string_view tier) {
    // A model of another family fills every tier, so the tool never asks for a Claude model the
    // user did not choose.
    if (!model.starts_with("claude-")) return model;
    const std::string prefix = "claude-" + std::string(tier) + "-";
    std::optional<std::string> best;
    // Only offered ids compete, not the chosen model. With "claude-opus-4-1" chosen and
    // "claude-opus-4-5" and "claude-sonnet-4-5" offered, opus gives "claude-opus-4-5", sonnet
    // gives "claude-sonnet-4-5", and haiku falls back to "claude-opus-4-1".
    for (const auto& id : offered)
        if (id.starts_with(prefix) && (!best || id > *best)) best = id;
    return best.value_or(model);
}

std::vector<FilePlan> claude_code_plan(const std::vector<ConfigFile>& files, const std::string& model,
                                       const std::vector<std::string>& offered, const std::string& key,
                                       const std::string& origin) {
    // The origin goes in without "/v1" because Claude Code adds the versioned path itself. The
    // Bedrock and Vertex switches would send requests to those clouds instead of the origin, and
    // apiKeyHelper names a command that supplies credentials of its own, so all three are removed.
    FilePlan plan{files[0].path, {}, files[0].format};
    plan.patches = {
        set({"env", "ANTHROPIC_BASE_URL"}, origin),
        set({"env", "ANTHROPIC_AUTH_TOKEN"}, key),
        set({"env", "ANTHROPIC_API_KEY"}, ""),
        set({"env", "ANTHROPIC_MODEL"}, model),
        set({"env", "ANTHROPIC_DEFAULT_OPUS_MODEL"}, tier_choice(model, offered, "opus")),
        set({"env", "ANTHROPIC_DEFAULT_SONNET_MODEL"}, tier_choice(model, offered, "sonnet")),
        set({"env", "ANTHROPIC_DEFAULT_HAIKU_MODEL"}, tier_choice(model, offered, "haiku")),
        remove({"env", "CLAUDE_CODE_USE_BEDROCK"}),
        remove({"env", "CLAUDE_CODE_USE_VERTEX"}),
        remove({"apiKeyHelper"}),
    };
    return {plan};
}

std::vector<FilePlan> codex_plan(const App& app, const std::vector<ConfigFile>& files,
                                 const std::string& model, const std::string& key, const std::string& base) {
    // The brand id is both the value of model_provider and the name of the provider's table; the
    // two must stay equal or Codex selects a provider that is not defined. The table is patched
    // member by member, so env_key and auth, which describe other sources of credentials than the
    // token set here, have to be removed by name.
    const std::string& id = app.brand->id;
    FilePlan plan{files[0].path, {}, files[0].format};
    plan.patches = {
        set({"model_provider"}, id),
        set({"model"}, model),
        remove({"review_model"}),
        set({"model_providers", id, "name"}, app.brand->name),
        set({"model_providers", id, "base_url"}, base),
        set({"model_providers", id, "wire_api"}, "responses"),
        set({"model_providers", id, "experimental_bearer_token"}, key),
        set({"model_providers", id, "requires_openai_auth"}, false),
        set({"model_providers", id, "supports_websockets"}, false),
        remove({"model_providers", id, "env_key"}),
        remove({"model_providers", id, "auth"}),
    };
    return {plan};
}

std::vector<FilePlan> opencode_plan(const App& app, const std::vector<ConfigFile>& files,
                                    const std::string& model, const std::vector<std::string>& offered,
                                    const std::string& key, const std::string& origin,
                                    const std::string& base) {
    // One provider entry carries one SDK package, so the chosen model's kind decides the package,
    // the address and which offered models are listed. With a Claude model chosen, offered GPT and
    // Gemini models are left out.
    const ProviderKind kind = provider_kind(model);
    std::string package = "@ai-sdk/openai-compatible";
    // These SDK packages expect the API version inside the base address, which is why Claude
    // models keep "/v1" here while claude_code_plan passes the bare origin. Google's package needs
    // "/v1beta" instead.
    std::string address = base;
    if (kind == ProviderKind::gemini) {
        package = "@ai-sdk/google";
        address = origin + "/v1beta";
    } else if (kind == ProviderKind::claude) {
        package = "@ai-sdk/anthropic";
    } else if (kind == ProviderKind::gpt) {
        package = "@ai-sdk/openai";
    }
    Json models = Json::object();
    auto add = [&](const std::string& id) {
        if (!models.contains(id)) models[id] = Json::object({{"name", id}});
    };
    // The chosen model is added first and regardless of the offer, so the default always has an
    // entry. The contains check in add drops the repeat when the offer names it too.
    add(model);
    for (const auto& id : offered)
        if (provider_kind(id) == kind) add(id);

    Json provider = Json::object();
    provider["name"] = app.brand->name;
    provider["npm"] = package;
    Json options = Json::object();
    options["baseURL"] = address;
    options["apiKey"] = key;
    provider["options"] = std::move(options);
    provider["models"] = std::move(models);

    FilePlan plan{files[0].path, {}, files[0].format};
    // The part before the slash must match the key under "provider": brand id "acme" and model "x"
    // give "acme/x", looked up in provider "acme".
    plan.patches = {set({"model"}, app.brand->id + "/" + model),
                    set({"provider", app.brand->id}, std::move(provider))};
    return {plan};
}

std::vector<FilePlan> kimi_code_plan(const App& app, const std::vector<ConfigFile>& files,
                                     const std::string& model, const std::vector<std::string>& offered,
                                     const std::string& key, const std::string& origin,
                                     const std::string& base) {
    // Unlike opencode_plan, this lists every offered model and spreads them over up to four
    // providers, one per request format. A provider is written only when some model uses it. For
    // brand id "acme", two Claude models and one GPT model give the providers "acme-anthropic" and
    // "acme-responses" and three model entries.
    const std::string& brand_id = app.brand->id;
    FilePlan plan{files[0].path, {}, files[0].format};
    std::set<std::string> providers_used;
    std::set<std::string> models_added;
    // The chosen model leads the walk, so it gets an entry even when it is not offered; the two
    // sets below absorb repeats.
    std::vector<std::string> walk{model};
    walk.insert(walk.end(), offered.begin(), offered.end());
    for (const auto& id : walk) {
        // These starting values serve the compatible kind, whose case changes nothing. The Gemini
        // and Claude cases take the bare origin because those clients add the version to the path
        // themselves.
        std::string name = brand_id, type = "openai", url = base;
        switch (provider_kind(id)) {
            case ProviderKind::gemini:
                name = brand_id + "-gemini", type = "google-genai", url = origin;
                break;
            case ProviderKind::claude:
                name = brand_id + "-anthropic", type = "anthropic", url = origin;
                break;
            case ProviderKind::gpt:
                name = brand_id + "-responses", type = "openai_responses", url = base;
                break;
            case ProviderKind::compatible:
                break;
        }
        // insert reports whether the name is new, so the provider is written at its first model,
        // and later models of the same kind just refer to it.
        if (providers_used.insert(name).second) {
            Json provider = Json::object();
            provider["type"] = type;
            provider["base_url"] = url;
            provider["api_key"] = key;
            plan.patches.push_back(set({"providers", name}, std::move(provider)));
        }
        const std::string entry = brand_id + "/" + id;
        if (models_added.insert(entry).second) {
            Json model_entry = Json::object();
            model_entry["provider"] = name;
            model_entry["model"] = id;
            model_entry["max_context_size"] = 131072;
            plan.patches.push_back(set({"models", entry}, std::move(model_entry)));
        }
    }
    // Names the entry made in the first round of the walk, so it must be built in the same
    // "brand/model" form as entry above.
    plan.patches.push_back(set({"default_model"}, brand_id + "/" + model));
    return {plan};
}

std::vector<FilePlan> gemini_cli_plan(const std::vector<ConfigFile>& files, const std::string& model,
                                      const std::string& key, const std::string& origin, ReadCache& reads) {
    // Two files share the work: files[0] holds the environment lines with key and address,
    // files[1] the settings with the sign-in type and model. The API version has a line of its
    // own, so the base address stays the bare origin.
    FilePlan env{files[0].path, {}, files[0].format};
    env.patches = {set({"GEMINI_API_KEY"}, key), set({"GOOGLE_GEMINI_BASE_URL"}, origin),
                   set({"GOOGLE_GENAI_API_VERSION"}, "v1beta")};
    // Gemini CLI takes GEMINI_MODEL over the settings' model, so a user's own line there would keep the tool
    // on the old model while the program shows the new one. Only a line that is there is set: one the user
    // never wrote stays unwritten, and the settings name the model.
    if (const Document* document = reads.open(path_from_utf8(files[0].path), files[0].format);
        document && get_value(*document, {"GEMINI_MODEL"}))
        env.patches.push_back(Patch{{"GEMINI_MODEL"}, Json(model), false, true});
    FilePlan settings{files[1].path, {}, files[1].format};
    // Selects sign-in by API key, so that the tool uses the key from the environment file rather
    // than an account login.
    settings.patches = {set({"security", "auth", "selectedType"}, "gemini-api-key"),
                        set({"model", "name"}, model)};
    return {env, settings};
}

// The elements of an array member at the root of an existing file; none when the file is missing, damaged or
// holds no such array.
std::optional<Json> existing_array(ReadCache& reads, const ConfigFile& file, const char* member) {
    const Document* document = reads.open(path_from_utf8(file.path), file.format);
    if (!document) return std::nullopt;
    auto value = get_value(*document, {member});
    if (!value || !value->is_array()) return std::nullopt;
    return value;
}

// The order of the checks matters: the member is looked up only once the element is known to be an
// object that has it. Elements of another shape are never a match, so the callers keep them as
// they found them.
bool has_string_id(const Json& element, const std::string& id) {
    return element.is_object() && element.contains("id") && element["id"].is_string() && element["id"] == id;
}

std::vector<FilePlan> workbuddy_plan(const App& app, const std::vector<ConfigFile>& files,
                                     const std::string& model, const std::vector<std::string>& offered,
                                     const std::string& key, const std::string& base, ReadCache& reads) {
    // Collects the ids to write, the chosen model first and each id once, because every id becomes
    // one entry below.
    std::vector<std::string> ids;
    auto add = [&](const std::string& id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    add(model);
    for (const auto& id : offered)
        add(id);

    const ConfigFile& file = files[0];
    Json entries = Json::array();
    // The array is handed over whole, so entries of others must be copied into it or they would be
    // lost. Matching is by id alone: with a, b, c in the file and b, d to write, the result is a,
    // c, b, d, where b is built anew.
    if (auto existing = existing_array(reads, file, "models")) {
        for (const auto& element : *existing) {
            bool ours = std::any_of(ids.begin(), ids.end(),
                                    [&](const auto& id) { return has_string_id(element, id); });
            if (!ours) entries.push_back(element);
        }
    }
    for (const auto& id : ids) {
        Json entry = Json::object();
        entry["id"] = id;
        entry["name"] = id + " \u00b7 " + app.brand->name;
        entry["vendor"] = app.brand->name;
        entry["apiKey"] = key;
        // GPT models speak the Responses format: their entry gets the plain base address and an
        // "api" member. The others get the full chat completions address and no such member.
        const bool responses = model_family(id) == ModelFamily::gpt;
        entry["url"] = responses ? base : base + "/chat/completions";
        entry["supportsToolCall"] = true;
        if (responses) entry["api"] = "openai-responses";
        entries.push_back(std::move(entry));
    }
    FilePlan plan{file.path, {Patch{{"models"}, std::move(entries), true, false}}, file.format};
    // Extended only when the file already has this array; a file without it stays without it.
    // Present elements keep their order and missing ids go to the end: a, b with b, d to write
    // becomes a, b, d.
    if (auto available = existing_array(reads, file, "availableModels")) {
        Json list = std::move(*available);
        for (const auto& id : ids) {
            bool present = std::any_of(list.begin(), list.end(),
                                       [&](const Json& v) { return v.is_string() && v == id; });
            if (!present) list.push_back(id);
        }
        // The last flag is true here, as in the GEMINI_MODEL patch: in both, the target was found
        // in the file just before. The "models" patch above, which may create its member, has it
        // false.
        plan.patches.push_back(Patch{{"availableModels"}, std::move(list), true, true});
    }
    return {plan};
}

std::vector<FilePlan> claude_desktop_plan(const App& app, const std::vector<ConfigFile>& files,
                                          const std::string& model, const std::vector<std::string>& offered,
                                          const std::string& key, const std::string& origin,
                                          ReadCache& reads) {
    // Three files work together: files[1] is the entry with address, key and models, files[2] the
    // index that lists entries and names the applied one, and files[0] the deployment mode. The
    // entry id ties the index to the entry.
    const std::string& entry_id = app.brand->config_entry_id;
    // Starts with the chosen model, so the size limit in the loop can cut offered models but never
    // this one.
    Json models = Json::array({model});
    for (const auto& id : offered) {
        if (models.size() >= 41) break;  // the model and at most 40 others
        if (id != model) models.push_back(id);
    }
    FilePlan entry{files[1].path, {}, files[1].format};
    entry.patches = {set({"inferenceProvider"}, "gateway"), set({"inferenceGatewayBaseUrl"}, origin),
                     set({"inferenceGatewayApiKey"}, key), set({"inferenceGatewayAuthScheme"}, "bearer"),
                     set({"inferenceModels"}, std::move(models))};

    // Entries of others are copied in order, while an earlier one with our id is dropped and added
    // afresh at the end. Planning again over the result therefore still leaves a single entry of
    // ours.
    Json entries = Json::array();
    if (auto existing = existing_array(reads, files[2], "entries"))
        for (const auto& element : *existing)
            if (!has_string_id(element, entry_id)) entries.push_back(element);
    Json ours = Json::object();
    ours["id"] = entry_id;
    ours["name"] = app.brand->name;
    entries.push_back(std::move(ours));
    FilePlan index{files[2].path,
                   {Patch{{"entries"}, std::move(entries), true, false}, set({"appliedId"}, entry_id)},
                   files[2].format};

    FilePlan config{files[0].path, {set({"deploymentMode"}, "3p")}, files[0].format};
    // The order differs from that of files: the entry comes before the index that refers to it,
    // and the mode comes last. A caller applying the plans in sequence thus never points the index
    // at an entry not yet written.
    return {entry, index, config};
}

}  // namespace

std::vector<FilePlan> tool_plan(const App& app, std::string_view tool, const std::string& model,
                                const std::vector<std::string>& offered, const std::string& key,
                                const std::string& origin) {
    // This cache lives for one call. A caller that plans and then reads the same files again can
    // pass its own cache to the other overload.
    ReadCache reads(*app.file_ops);
    return tool_plan(app, tool, model, offered, key, origin, reads);
}

std::vector<FilePlan> tool_plan(const App& app, std::string_view tool, const std::string& model,
                                const std::vector<std::string>& offered, const std::string& key,
                                const std::string& origin, ReadCache& reads) {
    // The builders index this list without checking its length: "gm" needs two files, "cd" three,
    // and the other tools one.
    const auto files = tool_config_files(app, tool);
    // The origin must come without a trailing slash, or this and the other addresses built from it
    // would hold a double one.
    const std::string base = origin + "/v1";
    if (tool == "cc") return claude_code_plan(files, model, offered, key, origin);
    if (tool == "cx") return codex_plan(app, files, model, key, base);
    if (tool == "oc") return opencode_plan(app, files, model, offered, key, origin, base);
    if (tool == "km") return kimi_code_plan(app, files, model, offered, key, origin, base);
    if (tool == "gm") return gemini_cli_plan(files, model, key, origin, reads);
    if (tool == "wb") return workbuddy_plan(app, files, model, offered, key, base, reads);
    if (tool == "cd") return claude_desktop_plan(app, files, model, offered, key, origin, reads);
    // An unknown tool word gives an empty plan rather than an error, so the caller has to tell
    // that apart from a tool with work to do.
    return {};
}

}  // namespace calvedo
