#pragma once
// The engine's own record-problem notice lines, recognised exactly so that the surface checks can
// pass over them, and three character-class tests the escaper and the ledger grammar share. Each
// recogniser is hand-written and runs in time linear in the line, whatever the line holds.

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvik::engine::ledger {

// True when `line`, trimmed and without a leading "-" or "*" bullet, is exactly one of the
// engine's notice lines (only their slots varying). An empty line is never a notice.
bool is_record_problem_notice(std::string_view line);

// Whether the one character `ch` (UTF-8) is default-ignorable or a format character.
bool is_invisible_by_category(std::string_view ch);

// The length in bytes of the run of punctuation that opens `text`: characters that are neither
// letters, numbers nor the typographic double quotes.
std::size_t leading_punctuation_run(std::string_view text);

// The last run of words (a letter or number, then letters, numbers and spaces) in `text`.
std::optional<std::string_view> last_word_run(std::string_view text);

}  // namespace morvik::engine::ledger
