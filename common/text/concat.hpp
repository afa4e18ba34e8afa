#pragma once
// Joins texts into one in a single allocation. Long chains of std::string `+` also trip a false
// -Warray-bounds in g++ 12.

#include <string>
#include <string_view>

namespace morvik::text {

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ...));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace morvik::text
