#include "extensions-model/spawn_rule.hpp"

#include <algorithm>
#include <vector>

namespace morvik::extensions {

bool argument_glob_match(std::string_view pattern, std::string_view text) {
  // The set of text positions the pattern read so far can end at, carried one pattern token at a
  // time: each token maps the set forward in one pass over the text, so no choice is ever retried.
  const std::size_t n = text.size();
  std::vector<char> at(n + 1, 0), next(n + 1, 0);
  at[0] = 1;
  std::size_t p = 0;
  while (p < pattern.size()) {
    bool any = false;
    if (pattern[p] == '*') {
      const bool across = p + 1 < pattern.size() && pattern[p + 1] == '*';
      p += across ? 2 : 1;
      bool open = false;  // some earlier position reached, with no "/" since (for a single star)
      for (std::size_t i = 0; i <= n; ++i) {
        if (at[i]) open = true;
        next[i] = open;
        any = any || open;
        if (!across && i < n && text[i] == '/') open = false;
      }
    } else {
      const char c = pattern[p++];
      next[0] = 0;
      for (std::size_t i = 0; i < n; ++i) {
        next[i + 1] = at[i] && text[i] == c;
        any = any || next[i + 1];
      }
    }
    if (!any) return false;
    at.swap(next);
  }
  return at[n] != 0;
}

bool rule_matches_path(std::span<const Spawn> rules, std::string_view program, std::span<const std::string> args) {
  for (const Spawn& rule : rules) {
    if (rule.program != program) continue;
    const auto& patterns = rule.args;
    bool allowed = true;
    for (std::size_t i = 0;; ++i) {
      if (i == patterns.size()) {
        allowed = i == args.size();
        break;
      }
      if (i + 1 == patterns.size() && patterns[i] == "**") break;
      if (i == args.size() || !argument_glob_match(patterns[i], args[i])) {
        allowed = false;
        break;
      }
    }
    if (allowed) return true;
  }
  return false;
}

}  // namespace morvik::extensions
