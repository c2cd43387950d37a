#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/http_client.hpp"
#include "core/diag/logger.hpp"
#include "core/rules/rules.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

struct App;
template <class T>
class Guarded;

// At most this much of the log's end is sent.
inline constexpr std::size_t kUploadBytes = 1'048'576;
// One upload attempt per this interval, failed attempts included.
inline constexpr std::chrono::seconds kUploadInterval{120};

// Why an upload failed, as the page reads it.
enum class UploadError { net, tooMany, tooLarge, server };
std::string_view upload_error_word(UploadError error);

using UploadClock = std::chrono::steady_clock;

// Records `now` as the latest attempt and answers true, unless an attempt was recorded less than the interval
// before (or the clock reads earlier than it). The check and the record are one step, so of two uploads
// started together exactly one goes through.
bool claim_upload_slot(Guarded<std::optional<UploadClock::time_point>>& last, UploadClock::time_point now);

// The fields of the "upload_environment" line: the version, then each tool's flag or state word.
LogFields upload_environment_fields(const App& app, const Rules& rules);

// The ends of "desktop.log.1" and "desktop.log", in that order, each at most kUploadBytes; a missing file
// adds nothing. The caller holds the diagnostics lock, so no line or rotation slips in between the two reads.
std::expected<std::string, IoError> read_log_tails(const std::filesystem::path& log_dir);

// The text sent: the buffer's last kUploadBytes as valid UTF-8 (U+FFFD for every ill-formed byte), cut again
// to at most kUploadBytes at a character boundary.
std::string upload_log_text(std::string_view bytes);

// The receipt code of a 200 answer that says success and carries a code with something besides white space.
std::expected<std::string, UploadError> read_upload_answer(const HttpResult& answer);

// The whole upload: throttle, environment line, log read, install id, request.
std::expected<std::string, UploadError> upload_logs(App& app);

}  // namespace calvedo
