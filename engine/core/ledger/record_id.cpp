/*
 * Reduces an id to one spelling so that ids can be compared as plain strings; text of another
 * shape is returned, not refused.
 */
#include "engine/core/ledger/record_id.hpp"

#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"

namespace morvik::engine {

std::string canonical_record_id(std::string_view text) {
  const std::string_view t = text::trim_white_space(text);
  const std::size_t dash = t.rfind('-');
  // With several dashes the last one counts: "a-b-007" becomes "A-B-7".
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == t.size()) return std::string(t);
  std::string_view digits = t.substr(dash + 1);
  for (char c : digits)
    if (c < '0' || c > '9') return std::string(t);
  std::string before(t.substr(0, dash));
  for (char& c : before)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // One digit is left standing, so "q-000" becomes "Q-0".
  return before + "-" + std::string(digits);
}

}  // namespace morvik::engine
