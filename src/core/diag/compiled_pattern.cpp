#include "core/diag/compiled_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <utility>

namespace calvedo {

MatchScratch::MatchScratch() : data_(pcre2_match_data_create(1, nullptr)) {}

MatchScratch::~MatchScratch() {
    pcre2_match_data_free(data_);
}

std::expected<CompiledPattern, std::string> CompiledPattern::compile(std::string_view text) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        return std::unexpected("at " + std::to_string(error_offset) + ": " + reinterpret_cast<char*>(buffer));
    }
    // Without JIT support the interpreter serves; only speed differs.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return CompiledPattern(code);
}

CompiledPattern::CompiledPattern(CompiledPattern&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)) {}

CompiledPattern& CompiledPattern::operator=(CompiledPattern&& other) noexcept {
    if (this != &other) {
        pcre2_code_free(code_);
        code_ = std::exchange(other.code_, nullptr);
    }
    return *this;
}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free(code_);
}

std::expected<std::optional<PatternMatch>, int> CompiledPattern::find(std::string_view subject,
                                                                      std::size_t offset,
                                                                      MatchScratch& scratch) const {
    return search(subject, offset, 0, scratch);
}

std::expected<std::optional<PatternMatch>, int> CompiledPattern::match_at(std::string_view subject,
                                                                          std::size_t offset,
                                                                          MatchScratch& scratch) const {
    return search(subject, offset, PCRE2_ANCHORED, scratch);
}

std::expected<std::optional<PatternMatch>, int> CompiledPattern::search(std::string_view subject,
                                                                        std::size_t offset,
                                                                        std::uint32_t options,
                                                                        MatchScratch& scratch) const {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                               options | PCRE2_NO_UTF_CHECK, scratch.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<PatternMatch>{};
    // rc == 0 only says the vector had no room for groups; the whole match is always recorded.
    if (rc < 0) return std::unexpected(rc);
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(scratch.get());
    return std::optional<PatternMatch>{PatternMatch{vector[0], vector[1]}};
}

bool CompiledPattern::replace(std::string& text, std::string_view replacement, bool all,
                              MatchScratch& scratch) const {
    std::string out;
    std::size_t copied = 0;
    std::size_t offset = 0;
    bool changed = false;
    while (offset <= text.size()) {
        auto found = find(text, offset, scratch);
        if (!found) return false;
        if (!*found) break;
        const auto [begin, end] = **found;
        if (!changed) out.reserve(text.size());
        changed = true;
        out.append(text, copied, begin - copied);
        out.append(replacement);
        copied = end;
        if (!all) break;
        if (end > begin) {
            offset = end;
        } else {
            // An empty match must not stop the scan at the same place; step over one whole character.
            if (end >= text.size()) break;
            std::size_t next = end + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            out.append(text, end, next - end);
            copied = next;
            offset = next;
        }
    }
    if (changed) {
        out.append(text, copied, std::string::npos);
        text = std::move(out);
    }
    return true;
}

}  // namespace calvedo
