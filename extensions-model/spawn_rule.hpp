#pragma once
// Whether a `process:spawn` grant lets an extension run a program with given arguments.

#include <span>
#include <string>
#include <string_view>

#include "extensions-model/permissions.hpp"

namespace morvik::extensions {

// True when `text` matches `pattern`, compared byte by byte: "*" matches any run of bytes without
// "/" (the empty run included), "**" any run at all, every other byte itself (case counts). The
// whole pattern must match the whole text. Time O(|pattern|·|text|) whatever the stars, memory
// O(|text|).
bool argument_glob_match(std::string_view pattern, std::string_view text);

// True when one of `rules` allows starting `program` (compared whole, byte for byte) with exactly
// `args`: each argument matches the rule's pattern at its position, a last pattern "**" covering
// any further arguments (none included), and otherwise the counts must agree. No rule allows
// nothing.
bool rule_matches_path(std::span<const Spawn> rules, std::string_view program, std::span<const std::string> args);

}  // namespace morvik::extensions
