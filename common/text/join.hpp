#pragma once
// Joining texts with a separator. Pure, safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace morvik::text {

// The parts in order with `between` between each two; empty for no parts.
inline std::string join(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += between;
    out += parts[i];
  }
  return out;
}

}  // namespace morvik::text
