/*
 * Keeps the running byte count of a download and turns progress into the JSON that the page
 * receives. Each chunk goes through on_chunk, whose answer tells the caller whether to log the
 * size and whether to send an event.
 */
#include "update/update_progress.hpp"

#include "core/state/app.hpp"

namespace calvedo {

Json update_progress_json(const UpdateProgress& progress) {
    Json payload = Json::object();
    if (progress.stage == UpdateProgress::Stage::install) {
        payload["stage"] = "install";
        return payload;
    }
    payload["stage"] = "download";
    payload["downloaded"] = progress.downloaded;
    payload["total"] = progress.total ? Json(*progress.total) : Json(nullptr);
    return payload;
}

void emit_update_progress(App& app, const UpdateProgress& progress) {
    if (app.shell != nullptr)
        app.shell->emit_event("desktop-update-progress", update_progress_json(progress));
}

DownloadProgress::Step DownloadProgress::on_chunk(std::uint64_t length, std::optional<std::uint64_t> total,
                                                  std::chrono::steady_clock::time_point now) {
    constexpr auto kInterval = std::chrono::milliseconds(100);
    downloaded_ += length;
    total_ = total;
    Step step;
    step.log_size = !last_event_ && total_.has_value();
    // With chunks at 0, 40 and 100 ms, the first and third are due. `log_size` above needs
    // `last_event_` still unset, so it is stored only afterwards.
    step.send_event = !last_event_ || now - *last_event_ >= kInterval || (total_ && downloaded_ == *total_);
    if (step.send_event) last_event_ = now;
    return step;
}

}  // namespace calvedo
