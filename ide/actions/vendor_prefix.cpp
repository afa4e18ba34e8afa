/*
 * Compares the start of a name with a fixed list and returns the list's own literal, so the result
 * does not depend on how long `name` lives.
 */
#include "ide/actions/vendor_prefix.hpp"

namespace morvik::ide {

std::optional<std::string_view> vendor_prefix(std::string_view name) {
  // Without a "-", find gives npos and substr takes the whole name.
  const std::string_view head = name.substr(0, name.find('-'));
  for (std::string_view vendor : {"codex", "shell", "claude", "gemini", "design"})
    if (head == vendor) return vendor;
  return std::nullopt;
}

}  // namespace morvik::ide
