#include "core/diag/log_upload.hpp"

#include <mutex>

#include "base/text/unicode.hpp"
#include "core/diag/reports.hpp"
#include "core/engine/tool_status.hpp"
#include "core/json_reader.hpp"
#include "core/product_constants.hpp"
#include "core/state/app.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/read_tail.hpp"

namespace calvedo {

namespace {

constexpr std::chrono::seconds kUploadTimeout{60};

std::string tool_state_word(const ToolStatus& status) {
    if (status.flag) return std::string(tool_flag_word(*status.flag));
    if (status.connected) return "connected";
    if (status.installed) return "installed";
    return "missing";
}

}  // namespace

std::string_view upload_error_word(UploadError error) {
    switch (error) {
        case UploadError::net:
            return "net";
        case UploadError::tooMany:
            return "tooMany";
        case UploadError::tooLarge:
            return "tooLarge";
        case UploadError::server:
            return "server";
    }
    return "server";
}

bool claim_upload_slot(Guarded<std::optional<UploadClock::time_point>>& last, UploadClock::time_point now) {
    return last.update([now](std::optional<UploadClock::time_point>& recorded) {
        if (recorded && (now < *recorded || now - *recorded < kUploadInterval)) return false;
        recorded = now;
        return true;
    });
}

LogFields upload_environment_fields(const App& app, const Rules& rules) {
    LogFields fields{{"version", kAppVersion}};
    for (auto tool : kToolIds)
        fields.emplace_back(std::string(tool), tool_state_word(inspect_tool(app, tool, app.data_dir, rules)));
    return fields;
}

std::expected<std::string, IoError> read_log_tails(const std::filesystem::path& log_dir) {
    std::string buffer;
    for (const char* name : {"desktop.log.1", "desktop.log"}) {
        auto tail = read_file_tail(log_dir / name, kUploadBytes);
        if (!tail) return std::unexpected(tail.error());
        if (*tail) buffer += **tail;
    }
    return buffer;
}

std::string upload_log_text(std::string_view bytes) {
    if (bytes.size() > kUploadBytes) bytes.remove_prefix(bytes.size() - kUploadBytes);
    // The JSON writer refuses ill-formed UTF-8 (it would throw), and a log can hold any bytes a crash or an
    // older version left there.
    std::string text = to_valid_utf8(bytes);
    if (text.size() > kUploadBytes) {
        std::size_t start = text.size() - kUploadBytes;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        text.erase(0, start);
    }
    return text;
}

std::expected<std::string, UploadError> read_upload_answer(const HttpResult& answer) {
    if (!answer) return std::unexpected(UploadError::net);
    if (answer->status == 429) return std::unexpected(UploadError::tooMany);
    if (answer->status == 413) return std::unexpected(UploadError::tooLarge);
    if (answer->status != 200) return std::unexpected(UploadError::server);
    const auto read = read_json(answer->body);
    if (!read || !read->is_object()) return std::unexpected(UploadError::server);
    const Json& value = *read;
    auto success = value.find("success");
    if (success == value.end() || !success->is_boolean() || !success->get<bool>())
        return std::unexpected(UploadError::server);
    auto data = value.find("data");
    if (data == value.end() || !data->is_object()) return std::unexpected(UploadError::server);
    auto code = data->find("code");
    if (code == data->end() || !code->is_string()) return std::unexpected(UploadError::server);
    const auto& text = code->get_ref<const std::string&>();
    if (trim_white_space(text).empty()) return std::unexpected(UploadError::server);
    return text;
}

std::expected<std::string, UploadError> upload_logs(App& app) {
    if (!claim_upload_slot(app.last_upload, UploadClock::now())) return std::unexpected(UploadError::tooMany);

    const std::string line = format_log_line(*app.logger, LogLevel::info, "upload_environment",
                                             upload_environment_fields(app, rules_snapshot(app)));
    std::string bytes;
    {
        // Held from the append to the end of both reads: the uploaded text ends with this very line, and no
        // rotation can move the log between the two files' reads.
        std::lock_guard diagnostics(app.logger->lock());
        (void)append_log_line(*app.logger, line);
        auto tails = read_log_tails(app.logger->log_dir());
        if (!tails) return std::unexpected(UploadError::server);
        bytes = std::move(*tails);
    }
    const std::string text = upload_log_text(bytes);

    std::string install_id;
    {
        std::lock_guard reports(app.reports->lock);
        auto id = get_install_id(app.reports->log, app.reports->data_dir);
        if (!id) return std::unexpected(UploadError::server);
        install_id = std::move(*id);
    }

    Json body = report_base_fields(install_id, app.brand->id);
    body["log"] = text;
    HttpRequest request{"POST",
                        app.origin + "/api/desktop/logs",
                        {{"Content-Type", "application/json"}},
                        body.dump(),
                        kUploadTimeout};
    // The upload is welcome without a key too; the key only ties it to the account.
    if (auto stored = read_api_key(app.key_cache, *app.credentials); stored && *stored)
        request.headers.emplace_back("Authorization", "Bearer " + **stored);
    return read_upload_answer(app.http->send(request));
}

}  // namespace calvedo
