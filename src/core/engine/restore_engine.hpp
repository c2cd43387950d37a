#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/engine/record.hpp"
#include "core/problem/problem.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

struct App;

// One tool that an operation over several tools could not handle.
struct PartialFailure {
    std::string tool;
    Problem problem;
};

struct RestoreAllResult {
    std::vector<std::string> kept;  // display form
    std::vector<PartialFailure> failed;
};

Json partial_failures_to_json(const std::vector<PartialFailure>& failures);
Json restore_all_result_to_json(const RestoreAllResult& result);

// "<file> → <key.path>": a value someone else changed, which a restore left in place.
std::string kept_entry(const std::string& file, const KeyPath& path);

// What a restore of a record would write, worked out before anything is written.
struct RestorePlan {
    std::vector<std::string> kept;     // "<file> → <key.path>" of every value left in place for the user
    std::vector<PendingWrite> writes;  // every file of the record that exists, with what it gets
    std::map<std::filesystem::path, std::filesystem::path> from_backup;  // file → the backup it gets back
};

// Plans the giving back of the tool's own settings from its change record: untouched files get their backup
// back (or are deleted when the program created them); changed files are restored key by key, leaving other
// people's changes in place (without the program's key) and listing them, and giving back the entries of
// others in the lists the program shares. `read_now` are the files the tool reads now: when a recorded file
// is gone and one of these holds the program's values instead (the user renamed the file), those values are
// listed as kept. A file that cannot be read, parsed or changed fails the whole plan.
FileResult<RestorePlan> plan_restore(const Record& record, const FileOps& ops,
                                     const std::vector<ConfigFile>& read_now = {});

// Restores the tool from its record as plan_restore says. Nothing is written unless every file can be
// restored; the record takes the changes first, so that a crash on the way leaves what the next start needs
// to finish them, and goes last with every backup it names. A tool without a record gives an empty list.
FileResult<std::vector<std::string>> restore_from_record(const RecordPlace& place,
                                                         const FileOps& ops = system_file_ops(),
                                                         const std::vector<ConfigFile>& read_now = {});

// restore_from_record with the log lines and the error report of a restore.
std::expected<std::vector<std::string>, Problem> restore_tool(App& app, std::string_view tool);

// Every writable tool in order; one tool's failure never stops the others.
RestoreAllResult restore_all_tools(App& app);

}  // namespace calvedo
