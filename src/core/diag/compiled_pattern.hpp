#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace calvedo {

// Scratch space for one search at a time. Patterns are shared by every thread, so each search brings
// its own; one instance serves any number of searches on one thread, one after the other.
class MatchScratch {
  public:
    MatchScratch();
    ~MatchScratch();
    MatchScratch(const MatchScratch&) = delete;
    MatchScratch& operator=(const MatchScratch&) = delete;

    pcre2_real_match_data_8* get() const { return data_; }

  private:
    pcre2_real_match_data_8* data_;
};

struct PatternMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A pattern compiled in UTF mode with Unicode properties (\b, \w and caseless matching follow Unicode).
// Read-only once built, so one instance may serve all threads at once.
class CompiledPattern {
  public:
    // The error text names the position and PCRE2's reason.
    static std::expected<CompiledPattern, std::string> compile(std::string_view text);

    CompiledPattern(CompiledPattern&& other) noexcept;
    CompiledPattern& operator=(CompiledPattern&& other) noexcept;
    ~CompiledPattern();

    // The leftmost match at or after `offset`. The subject must be valid UTF-8 (it is not checked again,
    // which keeps repeated searches over one long value linear). A matching error (a resource limit)
    // comes back as the unexpected value.
    std::expected<std::optional<PatternMatch>, int> find(std::string_view subject, std::size_t offset,
                                                         MatchScratch& scratch) const;

    // The match that starts exactly at `offset`, if any.
    std::expected<std::optional<PatternMatch>, int> match_at(std::string_view subject, std::size_t offset,
                                                             MatchScratch& scratch) const;

    // Replaces the non-overlapping matches, left to right (only the first when `all` is false).
    // Returns false, leaving `text` unspecified, on a matching error.
    bool replace(std::string& text, std::string_view replacement, bool all, MatchScratch& scratch) const;

  private:
    explicit CompiledPattern(pcre2_real_code_8* code) : code_(code) {}

    std::expected<std::optional<PatternMatch>, int> search(std::string_view subject, std::size_t offset,
                                                           std::uint32_t options,
                                                           MatchScratch& scratch) const;

    pcre2_real_code_8* code_;
};

}  // namespace calvedo
