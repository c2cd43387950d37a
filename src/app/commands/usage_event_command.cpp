#include <array>
#include <chrono>

#include "app/commands/commands.hpp"
#include "base/ids/uuid.hpp"
#include "core/product_constants.hpp"
#include "core/state/app.hpp"

namespace calvedo {

namespace {

constexpr std::array<std::string_view, 5> kEventNames = {"desktop_app_opened", "desktop_key_checked",
                                                         "desktop_tool_restored", "desktop_tool_connected",
                                                         "desktop_connection_tested"};

bool valid_track_field(std::string_view text) {
    if (text.size() > 40) return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == ':';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

CommandResult track_command(App& app, const std::string& name, const std::string& anonymous,
                            const std::string& detail) {
    bool known = false;
    for (auto allowed : kEventNames)
        known = known || allowed == name;
    if (!known || !valid_track_field(detail) || !valid_track_field(anonymous)) return Json(nullptr);

    Json event = Json::object();
    event["eventId"] = random_uuid_v4();
    event["eventName"] = name;
    event["eventType"] = "custom";
    event["occurredAt"] = format_log_time(std::chrono::system_clock::now());
    event["anonymousId"] = anonymous;
    event["sessionId"] = app.session_id;
    event["page"] = Json::object({{"path", "/desktop-app"}});
    Json properties = Json::object();
    properties["source"] = "desktop_app";
    properties["detail"] = detail;
    properties["app_version"] = kAppVersion;
    properties["os"] = kOsWord;
    properties["arch"] = kArchWord;
    event["properties"] = std::move(properties);

    // Usage events carry no key, and their outcome matters to nobody: wait for it, then forget it.
    (void)app.http->send({"POST",
                          app.origin + "/api/analytics/events",
                          {{"Content-Type", "application/json"}},
                          event.dump(),
                          std::chrono::seconds(10)});
    return Json(nullptr);
}

}  // namespace calvedo
