#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/json.hpp"

namespace calvedo {

struct App;

// The payload of the event "desktop-update-progress": how much of the package has arrived, or that the
// installer is being started.
struct UpdateProgress {
    enum class Stage { download, install };
    Stage stage = Stage::download;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;  // none when the server did not give the size
};
Json update_progress_json(const UpdateProgress& progress);

// Sends the event to the page; a failure to send is ignored.
void emit_update_progress(App& app, const UpdateProgress& progress);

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
    UpdateProgress current() const { return {UpdateProgress::Stage::download, downloaded_, total_}; }

  private:
    std::uint64_t downloaded_ = 0;
    std::optional<std::uint64_t> total_;
    std::optional<std::chrono::steady_clock::time_point> last_event_;
};

}  // namespace calvedo
