#include "core/diag/reports.hpp"

#include <array>
#include <filesystem>

#include <sodium.h>

#include "base/ids/uuid.hpp"
#include "base/text/unicode.hpp"
#include "core/product_constants.hpp"
#include "core/state/app.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

constexpr std::array<std::string_view, 2> kEvents = {"error", "activated"};
constexpr std::array<std::string_view, 7> kKinds = {"ui",      "test",    "crash",    "update",
                                                    "connect", "restore", "key_check"};

bool valid_code(std::string_view code) {
    if (code.empty() || code.size() > 40) return false;
    for (char c : code) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
    for (auto item : set)
        if (item == value) return true;
    return false;
}

// The install id's callers tell "missing" from "unreadable" and "taken" from other failures by these codes.
std::error_code error_code_from(const IoError& error) {
    switch (error.kind) {
        case IoErrorClass::not_found:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case IoErrorClass::permission:
            return std::make_error_code(std::errc::permission_denied);
        case IoErrorClass::exists:
            return std::make_error_code(std::errc::file_exists);
        case IoErrorClass::sharing:
            return std::make_error_code(std::errc::device_or_resource_busy);
        case IoErrorClass::interrupted:
            return std::make_error_code(std::errc::interrupted);
        case IoErrorClass::other:
            break;
    }
    return std::make_error_code(std::errc::io_error);
}

std::unexpected<std::error_code> failed(const IoError& error) {
    return std::unexpected(error_code_from(error));
}

std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& file,
                                                       const FileOps& ops) {
    auto bytes = ops.read_file(file);
    if (!bytes) return failed(bytes.error());
    return std::move(*bytes);
}

std::string random_temp_suffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i)
        out += kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
    return out;
}

// Every byte of `text` into the open file, retrying interrupted and short writes.
std::expected<void, IoError> write_all(const FileOps& ops, FileHandle file, std::string_view text) {
    while (!text.empty()) {
        auto wrote = ops.write(file, text);
        if (!wrote) {
            if (wrote.error().kind == IoErrorClass::interrupted) continue;
            return std::unexpected(wrote.error());
        }
        if (*wrote == 0) return std::unexpected(IoError{});
        text.remove_prefix(*wrote);
    }
    return {};
}

// A new, closed temporary file in `folder` holding `text`; exclusive creation, retried on a taken name. The
// file is closed before it is moved: Windows refuses to move a file that is open without delete sharing.
std::expected<std::filesystem::path, std::error_code> write_new_temp(const std::filesystem::path& folder,
                                                                     const std::string& text,
                                                                     const FileOps& ops) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto temp = folder / path_from_utf8(".tmp" + random_temp_suffix());
        auto file = ops.create_new(temp);
        if (!file && file.error().kind == IoErrorClass::exists) continue;
        if (!file) return failed(file.error());
        auto written = write_all(ops, *file, text);
        auto closed = ops.close(*file);
        if (!written || !closed) {
            (void)ops.remove(temp);
            return failed(!written ? written.error() : closed.error());
        }
        return temp;
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace

bool valid_report(std::string_view event, std::string_view kind, std::string_view code) {
    return one_of(kEvents, event) && one_of(kKinds, kind) && valid_code(code);
}

Json report_base_fields(const std::string& install_id, std::string_view brand_id) {
    Json out = Json::object();
    out["installId"] = install_id;
    out["appVersion"] = kAppVersion;
    out["os"] = kOsWord;
    out["arch"] = kArchWord;
    out["brand"] = brand_id;
    return out;
}

std::expected<std::string, std::error_code> read_install_id(const std::string& data_dir, const FileOps& ops) {
    auto text = read_whole(path_from_utf8(data_dir) / "install-id", ops);
    if (!text) return std::unexpected(text.error());
    if (!valid_utf8(*text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    auto id = parse_uuid(trim_white_space(*text));
    if (!id) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return *id;
}

std::expected<std::string, std::error_code> get_install_id(ReportLog& log, const std::string& data_dir,
                                                           const FileOps& ops) {
    if (log.install_id) return *log.install_id;
    const std::filesystem::path folder = path_from_utf8(data_dir);
    const auto file = folder / "install-id";
    bool replace = false;
    auto text = read_whole(file, ops);
    if (text) {
        if (valid_utf8(*text)) {
            if (auto id = parse_uuid(trim_white_space(*text))) {
                log.install_id = *id;
                return *id;
            }
        }
        replace = true;  // holds no usable id: start afresh
    } else if (text.error() != std::errc::no_such_file_or_directory) {
        return std::unexpected(text.error());
    }

    if (auto made = ops.create_directories(folder); !made) return failed(made.error());
    std::string id = random_uuid_v4();
    auto temp = write_new_temp(folder, id, ops);
    if (!temp) return std::unexpected(temp.error());

    if (replace) {
        if (auto moved = ops.rename(*temp, file); !moved) {
            (void)ops.remove(*temp);
            return failed(moved.error());
        }
    } else if (auto moved = ops.move_new(*temp, file); !moved) {
        // The move that refuses to replace fails when another writer created the file since our read, and
        // then that writer's id is the one to use.
        (void)ops.remove(*temp);
        if (moved.error().kind != IoErrorClass::exists) return failed(moved.error());
        auto winner = read_install_id(data_dir, ops);
        if (!winner) return std::unexpected(winner.error());
        id = *winner;
    }
    log.install_id = id;
    return id;
}

std::optional<TaskHandle> queue_report(App& app, std::string_view event, std::string_view kind,
                                       std::string_view code, std::optional<std::string> bearer_key) {
    if (!valid_report(event, kind, code)) return std::nullopt;
    return app.runtime->spawn(
        [&app, event = std::string(event), kind = std::string(kind), code = std::string(code),
         bearer_key = std::move(bearer_key)] { post_report(app, event, kind, code, bearer_key); });
}

void post_report(App& app, const std::string& event, const std::string& kind, const std::string& code,
                 const std::optional<std::string>& bearer_key) {
    if (!valid_report(event, kind, code)) return;
    ReportState& state = *app.reports;
    std::string install_id;
    {
        std::lock_guard guard(state.lock);
        auto now = state.now();
        if (state.log.count >= kReportsPerRun) return;
        auto last = state.log.sent.find({kind, code});
        if (last != state.log.sent.end() && (now < last->second || now - last->second < kReportWindow))
            return;
        auto id = get_install_id(state.log, state.data_dir);
        if (!id) return;
        install_id = *id;
        ++state.log.count;
        state.log.sent[{kind, code}] = now;
    }

    Json body = report_base_fields(install_id, app.brand->id);
    body["event"] = event;
    body["kind"] = kind;
    body["code"] = code;

    HttpRequest request{"POST",
                        app.origin + "/api/desktop/report",
                        {{"Content-Type", "application/json"}},
                        body.dump(),
                        std::chrono::seconds(10)};
    std::optional<std::string> key = bearer_key;
    if (!key) {
        auto stored = read_api_key(app.key_cache, *app.credentials);
        if (stored && *stored) key = **stored;
    }
    if (key) request.headers.emplace_back("Authorization", "Bearer " + *key);

    log_event(*app.logger, LogLevel::info, "report", {{"kind", kind}, {"code", code}});
    (void)app.http->send(request);
}

}  // namespace calvedo
