/*
 * Reads a manifest in two layers: the top-level texts first, then the entry for one target,
 * searched from the most specific place to the most general. Only unreadable JSON or a missing
 * version rejects the whole manifest. Other gaps leave an empty text or no target, so a caller can
 * still compare versions before it needs a target.
 */
#include "update/update_manifest.hpp"

#include "core/json_reader.hpp"

namespace calvedo {

namespace {

std::string text_member(const Json& object, const char* name) {
    auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

std::optional<ManifestTarget> complete_entry(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
        return std::nullopt;
    return ManifestTarget{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace

std::optional<UpdateManifest> read_update_manifest(std::string_view text, std::string_view target,
                                                   std::string_view installer_kind) {
    const auto read = read_json(text);
    if (!read || !read->is_object()) return std::nullopt;
    const Json& manifest = *read;
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) return std::nullopt;

    UpdateManifest out;
    out.version = version->get<std::string>();
    out.notes = text_member(manifest, "notes");
    out.pub_date = text_member(manifest, "pub_date");
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
        // With target "a" and kind "b", the keys tried are "a-b" and then "a".
        for (const std::string& key :
             {std::string(target) + "-" + std::string(installer_kind), std::string(target)}) {
            auto entry = platforms->find(key);
            // An incomplete entry yields none here, so the search goes on to the next key as if
            // the entry were absent.
            if (entry != platforms->end()) out.target = complete_entry(*entry);
            if (out.target) break;
        }
    }
    if (!out.target) out.target = complete_entry(manifest);
    return out;
}

}  // namespace calvedo
