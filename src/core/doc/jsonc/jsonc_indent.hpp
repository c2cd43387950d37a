#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calvedo::jsonc {

// The offset at which the line holding `pos` begins.
std::size_t line_start(std::string_view text, std::size_t pos);

// The blanks (spaces and tabs) that begin the line holding `pos`.
std::string_view line_indent(std::string_view text, std::size_t pos);

// Whether only spaces and tabs stand between the start of its line and `pos`.
bool first_on_line(std::string_view text, std::size_t pos);

// One level of indentation as the file writes it: a tab when most structural lines begin with tabs, else
// the space count by which a line most often goes deeper than the one before; two spaces in a file that
// gives no hint (one line, or only empty objects). Only the first ten thousand lines are read.
std::string detect_indent_unit(std::string_view text);

}  // namespace calvedo::jsonc
