#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/json.hpp"

namespace calvedo {

struct App;

// The payloads of the event "desktop-update-progress".
Json download_progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total);
Json install_progress_payload();

// Sends the event to the page; a failure to send is ignored.
void emit_update_progress(App& app, const Json& payload);

// Counts the package's bytes and decides when the page hears about them: on the first chunk, then at most
// every 100 ms, and once more when the last byte of a package of known size has arrived.
class DownloadProgress {
  public:
    struct Step {
        bool log_size = false;    // the first event, with the size known: the size line is due
        bool send_event = false;  // a progress event is due
    };

    Step on_chunk(std::uint64_t length, std::optional<std::uint64_t> total,
                  std::chrono::steady_clock::time_point now);

    std::uint64_t downloaded() const { return downloaded_; }
    std::optional<std::uint64_t> total() const { return total_; }
    Json payload() const { return download_progress_payload(downloaded_, total_); }

  private:
    std::uint64_t downloaded_ = 0;
    std::optional<std::uint64_t> total_;
    std::optional<std::chrono::steady_clock::time_point> last_event_;
};

}  // namespace calvedo
