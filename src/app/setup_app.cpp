#include "app/setup_app.hpp"

#include "app/folders.hpp"
#include "base/ids/uuid.hpp"
#include "core/diag/panic_hook.hpp"
#include "core/diag/reports.hpp"
#include "core/engine/interrupted_operation.hpp"
#include "core/product_constants.hpp"
#include "platform/dir_listing.hpp"
#include "platform/file_kind.hpp"
#include "platform/utf8_path.hpp"
#include "update/updater.hpp"

namespace calvedo {

namespace {

std::shared_ptr<HttpClient> build_http_client(const Brand& brand, const SetupOptions& options) {
    HttpClientSettings settings;
    settings.user_agent = user_agent(brand);
    settings.connect_timeout = std::chrono::seconds(15);
    settings.connect_to = options.connect_to;
    settings.ca_file = options.ca_file;
    if (auto client = HttpClient::create(settings)) return *client;
    // The plain fallback keeps only the test redirections; redirects stay off in every variant, since a
    // followed redirect could carry the bearer key to another host.
    HttpClientSettings plain;
    plain.connect_to = options.connect_to;
    plain.ca_file = options.ca_file;
    if (auto client = HttpClient::create(plain)) return *client;
    panic("the HTTP client could not be built");
}

// The updater's own client: a user agent of its own, https only, and never the service key. Its downloads
// are signed, so redirects to another https host (a download mirror) are followed.
std::shared_ptr<HttpClient> build_updater_client(const SetupOptions& options) {
    HttpClientSettings settings;
    settings.user_agent = updater_user_agent();
    settings.connect_timeout = std::chrono::seconds(15);
    settings.https_only = true;
    settings.max_redirects = 5;
    settings.connect_to = options.connect_to;
    settings.ca_file = options.ca_file;
    if (auto client = HttpClient::create(settings)) return *client;
    return nullptr;
}

}  // namespace

std::string user_agent(const Brand& brand) {
    return brand.name + "Desktop/" + kAppVersion;
}

std::expected<std::unique_ptr<App>, std::string> setup_app(const EnvMap& env, ShellBridge& shell,
                                                           const SetupOptions& options) {
    auto home = options.home ? options.home : profile_folder(env);
    if (!home) return std::unexpected(std::string("no home directory"));
    const Brand& brand = compiled_brand();
    const PathStyle style = native_path_style();

    auto app = std::make_unique<App>();
    Folders folders = resolve_folders(env, *home, brand.product_name, style,
                                      [style](std::string_view folder) { return list_dir(folder, style); });
    app->path_style = style;
    app->home = std::move(folders.home);
    app->app_data = std::move(folders.app_data);
    app->local_app_data = std::move(folders.local_app_data);
    app->search_dirs = std::move(folders.search_dirs);
    app->app_roots = std::move(folders.app_roots);
    app->claude_config_dir = std::move(folders.claude_config_dir);
    app->codex_home = std::move(folders.codex_home);
    app->xdg_config_home = std::move(folders.xdg_config_home);
    app->claude_user_data_dir = std::move(folders.claude_user_data_dir);
    app->kimi_code_home = std::move(folders.kimi_code_home);
    app->dsh_home = std::move(folders.dsh_home);
    app->data_dir = std::move(folders.data_dir);
    app->panic_marker = join_path(app->data_dir, "panic-marker", style);
    app->op_lock.use_lock_file(
        path_from_utf8(join_path(app->data_dir, "operation.lock", style)),
        [raw = app.get()] {
            // Another process may have saved or removed the key: the next read asks the store again.
            std::lock_guard guard(raw->key_cache.lock);
            raw->key_cache.key.reset();
        },
        [raw = app.get()](const IoError& error) {
            // Operations of a second process (the window beside the harness) are no longer kept apart from
            // ours; nothing else shows that, so the log has to.
            if (raw->logger)
                log_event(*raw->logger, LogLevel::error, "operation_lock_unavailable",
                          {{"error", std::string(io_error_class_word(error.kind))},
                           {"code", std::to_string(error.code)}});
        });
    app->brand = &brand;
    app->origin = brand.site;

    auto logger = Logger::create(path_from_utf8(join_path(app->data_dir, "logs", style)), app->home);
    if (!logger) panic(logger.error());
    app->logger = *logger;

    app->http = build_http_client(brand, options);
    const UpdaterConfig updater = options.updater.value_or(compiled_updater_config());
    app->updater.endpoint = updater.endpoint;
    app->updater.pubkey = options.updater_pubkey.value_or(updater.pubkey);
    app->updater.http = build_updater_client(options);
    app->reports = std::make_shared<ReportState>();
    app->reports->data_dir = app->data_dir;
    app->reports->logger = app->logger;
    app->rules.set(default_rules(brand));
    app->session_id = random_uuid_v4();
    app->credentials =
        options.memory_key_store
            ? make_memory_store()
            : make_system_credential_store(key_target_name(brand.app_identifier), options.key_store_deadline);
    app->shell = &shell;
    if (options.file_ops != nullptr) app->file_ops = options.file_ops;

    log_event(*app->logger, LogLevel::info, "startup",
              {{"version", kAppVersion},
               {"brand", brand.id},
               {"os", kOsWord},
               {"arch", kArchWord},
               {"data_dir", app->data_dir}});

    install_panic_hook(app->logger, path_from_utf8(app->data_dir));
    finish_interrupted_operations(*app);

    if (file_info(app->panic_marker).kind == FileKind::regular) {
        if (auto report = queue_report(*app, "error", "crash", "panic")) {
            app->runtime->spawn([report = *report, marker = app->panic_marker] {
                report.wait();
                delete_panic_marker(path_from_utf8(marker));
            });
        }
    }
    return app;
}

}  // namespace calvedo
