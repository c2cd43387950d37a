#include "core/problem/problem.hpp"

#include <array>

namespace calvedo {

std::string_view file_error_kind_word(FileErrorKind kind) {
    static constexpr std::array<std::string_view, 5> kWords = {"permission", "race", "io", "record", "parse"};
    return kWords[static_cast<std::size_t>(kind)];
}

std::string_view problem_type_word(ProblemType type) {
    static constexpr std::array<std::string_view, 6> kWords = {"api",     "file",    "keychain",
                                                               "noKey",   "refused", "blocked"};
    return kWords[static_cast<std::size_t>(type)];
}

Json file_error_to_json(const FileError& error) {
    Json out = Json::object();
    out["kind"] = file_error_kind_word(error.kind);
    if (error.kind == FileErrorKind::record) return out;
    out["file"] = error.file;
    if (error.kind == FileErrorKind::parse) out["line"] = error.line;
    return out;
}

Json problem_to_json(const Problem& problem) {
    Json out = Json::object();
    out["type"] = problem_type_word(problem.type);
    if (problem.type == ProblemType::api) {
        out["fail"] = fail_kind_word(problem.fail);
    } else if (problem.type == ProblemType::file) {
        out["error"] = file_error_to_json(problem.error);
        out["file"] = problem.file;
    }
    return out;
}

std::string problem_code(const Problem& problem) {
    switch (problem.type) {
        case ProblemType::api:
            return std::string(fail_kind_word(problem.fail));
        case ProblemType::file:
            if (problem.error.kind == FileErrorKind::parse && problem.error.line == 0) return "shape";
            return std::string(file_error_kind_word(problem.error.kind));
        case ProblemType::keychain:
            return "keychain";
        case ProblemType::noKey:
            return "no_key";
        case ProblemType::refused:
            return "refused";
        case ProblemType::blocked:
            return "blocked";
    }
    return "refused";
}

}  // namespace calvedo
