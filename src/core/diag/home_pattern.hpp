#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/diag/compiled_pattern.hpp"

namespace calvedo {

// The pattern source that finds the home folder `home_text` (not empty) in any letter case, with either
// kind of slash between its components and blanks written plainly or as "%20". Characters that are not
// valid UTF-8 stand as U+FFFD.
std::string home_pattern_text(std::string_view home_text);

// The compiled home folder pattern of the log.
class HomePattern {
  public:
    // An empty home text has no pattern; callers do not ask for one.
    static std::expected<HomePattern, std::string> compile(std::string_view home_text);

    // Replaces every occurrence of the home folder in `text` (valid UTF-8) by "~". False on a matching
    // error.
    bool shorten(std::string& text, MatchScratch& scratch) const;

  private:
    explicit HomePattern(CompiledPattern pattern) : pattern_(std::move(pattern)) {}

    CompiledPattern pattern_;
};

}  // namespace calvedo
