#include "app/commands/commands.hpp"
#include "core/diag/log_upload.hpp"
#include "core/state/app.hpp"

namespace calvedo {

CommandResult upload_logs_command(App& app) {
    auto receipt = upload_logs(app);
    if (!receipt) return std::unexpected(Json(upload_error_word(receipt.error())));
    return Json(*receipt);
}

}  // namespace calvedo
