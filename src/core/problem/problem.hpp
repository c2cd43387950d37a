#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json.hpp"
#include "core/keys/fail_kind.hpp"

namespace calvedo {

enum class FileErrorKind { permission, race, io, record, parse };

// A failure on one file. `file` is the plain path (empty for a record failure); `line` is the 1-based
// line of a syntax error, 0 for a file that parses but has the wrong shape.
struct FileError {
    FileErrorKind kind = FileErrorKind::io;
    std::string file;
    std::uint64_t line = 0;

    static FileError permission(std::string file) { return {FileErrorKind::permission, std::move(file), 0}; }
    static FileError race(std::string file) { return {FileErrorKind::race, std::move(file), 0}; }
    static FileError io(std::string file) { return {FileErrorKind::io, std::move(file), 0}; }
    static FileError record() { return {FileErrorKind::record, {}, 0}; }
    static FileError parse(std::string file, std::uint64_t line) {
        return {FileErrorKind::parse, std::move(file), line};
    }

    bool operator==(const FileError&) const = default;
};

enum class ProblemType { api, file, keychain, noKey, refused, blocked };

// The one error value of the program's operations; every command that can fail rejects with one.
struct Problem {
    ProblemType type = ProblemType::refused;
    FailKind fail = FailKind::busy;  // api only
    std::string file;                // file only: the display form of the failing path
    FileError error;                 // file only

    static Problem api(FailKind kind) { return {ProblemType::api, kind, {}, {}}; }
    static Problem file_problem(std::string display_path, FileError error) {
        return {ProblemType::file, FailKind::busy, std::move(display_path), std::move(error)};
    }
    static Problem keychain() { return {ProblemType::keychain, FailKind::busy, {}, {}}; }
    static Problem no_key() { return {ProblemType::noKey, FailKind::busy, {}, {}}; }
    static Problem refused() { return {ProblemType::refused, FailKind::busy, {}, {}}; }
    static Problem blocked() { return {ProblemType::blocked, FailKind::busy, {}, {}}; }

    bool operator==(const Problem&) const = default;
};

template <class T>
using Result = std::expected<T, Problem>;

template <class T>
using FileResult = std::expected<T, FileError>;

std::string_view file_error_kind_word(FileErrorKind kind);
std::string_view problem_type_word(ProblemType type);

Json file_error_to_json(const FileError& error);
Json problem_to_json(const Problem& problem);

// The short word of a problem in log lines and report codes ("shape" for a parse failure at line 0).
std::string problem_code(const Problem& problem);

}  // namespace calvedo
