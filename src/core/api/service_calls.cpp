#include "core/api/service_calls.hpp"

#include "core/json_reader.hpp"
#include "core/keys/key_rules.hpp"
#include "core/state/app.hpp"

namespace calvedo {

std::expected<Json, FailKind> get_json(const App& app, std::string_view path, const std::string& key) {
    HttpRequest request{"GET",
                        app.origin + std::string(path),
                        {{"Authorization", "Bearer " + key}},
                        "",
                        std::chrono::seconds(30)};
    auto answer = app.http->send(request);
    if (!answer) return std::unexpected(FailKind::net);
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(classify_failure(answer->status, answer->body));
    auto value = read_json(answer->body);
    if (!value) return std::unexpected(FailKind::net);
    return std::move(*value);
}

std::expected<std::vector<std::string>, FailKind> list_models(const App& app, const std::string& key) {
    auto answer = get_json(app, "/v1/models", key);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->is_object() || !answer->contains("data") || !(*answer)["data"].is_array())
        return std::unexpected(FailKind::busy);
    std::vector<std::string> ids;
    for (const auto& element : (*answer)["data"])
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            ids.push_back(element["id"].get<std::string>());
    return ids;
}

}  // namespace calvedo
