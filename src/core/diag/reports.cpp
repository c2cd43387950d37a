#include "core/diag/reports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sodium.h>

#include "app/app.hpp"
#include "core/ids/uuid.hpp"
#include "core/product_constants.hpp"
#include "core/text/unicode.hpp"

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

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Reads the whole file; ENOENT is reported as such so the caller can tell "missing" from "unreadable".
std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string random_temp_suffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i)
        out += kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
    return out;
}

// A new temporary file in `folder` holding `text`; exclusive creation, retried on a taken name.
std::expected<std::filesystem::path, std::error_code> write_new_temp(const std::filesystem::path& folder,
                                                                     const std::string& text) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto temp = folder / (".tmp" + random_temp_suffix());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::unexpected(last_error());
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                auto error = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
                ::close(fd);
                ::unlink(temp.c_str());
                return std::unexpected(error);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) {
            auto error = last_error();
            ::unlink(temp.c_str());
            return std::unexpected(error);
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

std::expected<std::string, std::error_code> read_install_id(const std::string& data_dir) {
    auto text = read_whole(std::filesystem::path(data_dir) / "install-id");
    if (!text) return std::unexpected(text.error());
    if (!valid_utf8(*text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    auto id = parse_uuid(trim_white_space(*text));
    if (!id) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return *id;
}

std::expected<std::string, std::error_code> get_install_id(ReportLog& log, const std::string& data_dir) {
    if (log.install_id) return *log.install_id;
    const std::filesystem::path folder(data_dir);
    const auto file = folder / "install-id";
    bool replace = false;
    auto text = read_whole(file);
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

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    std::string id = random_uuid_v4();
    auto temp = write_new_temp(folder, id);
    if (!temp) return std::unexpected(temp.error());

    if (replace) {
        if (::rename(temp->c_str(), file.c_str()) != 0) {
            auto error = last_error();
            ::unlink(temp->c_str());
            return std::unexpected(error);
        }
    } else if (::link(temp->c_str(), file.c_str()) != 0) {
        // A hard link is the move that refuses to replace: it fails when another writer created the file
        // since our read, and then that writer's id is the one to use.
        auto error = last_error();
        ::unlink(temp->c_str());
        if (error != std::errc::file_exists) return std::unexpected(error);
        auto winner = read_install_id(data_dir);
        if (!winner) return std::unexpected(winner.error());
        id = *winner;
    } else {
        ::unlink(temp->c_str());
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
