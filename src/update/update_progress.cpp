#include "update/update_progress.hpp"

#include "app/app.hpp"

namespace calvedo {

Json download_progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    Json payload = Json::object();
    payload["stage"] = "download";
    payload["downloaded"] = downloaded;
    payload["total"] = total ? Json(*total) : Json(nullptr);
    return payload;
}

Json install_progress_payload() {
    return Json::object({{"stage", "install"}});
}

void emit_update_progress(App& app, const Json& payload) {
    if (app.shell != nullptr) app.shell->emit_event("desktop-update-progress", payload);
}

DownloadProgress::Step DownloadProgress::on_chunk(std::uint64_t length, std::optional<std::uint64_t> total,
                                                  std::chrono::steady_clock::time_point now) {
    constexpr auto kInterval = std::chrono::milliseconds(100);
    downloaded_ += length;
    total_ = total;
    Step step;
    step.log_size = !last_event_ && total_.has_value();
    step.send_event = !last_event_ || now - *last_event_ >= kInterval || (total_ && downloaded_ == *total_);
    if (step.send_event) last_event_ = now;
    return step;
}

}  // namespace calvedo
