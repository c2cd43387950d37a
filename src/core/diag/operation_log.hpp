#pragma once

#include <optional>
#include <string_view>

#include "core/diag/logger.hpp"
#include "core/problem/problem.hpp"

namespace calvedo {

struct App;

// The outcome line of one operation: the caller's fields, then result=ok at INFO, or result=failed with the
// problem code (and the failing file and line where there are some) at ERROR.
void log_operation(const App& app, std::string_view event, LogFields fields,
                   const std::optional<Problem>& problem);

// Reports a failed operation on one tool ("<tool>:<code>") in the background; other ids send nothing.
void report_tool_problem(App& app, std::string_view kind, std::string_view tool, std::string_view code);

// The Problem of a file failure: the failing file in display form (none for a record failure).
Problem file_problem(const App& app, const FileError& error);

}  // namespace calvedo
