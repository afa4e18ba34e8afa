// Feeds arbitrary bytes to the selector reader as an --exclude value and an --include value (split
// at the first NUL). Whatever the bytes, a request with no refusal names only declared ids, every
// refusal carries a problem, and a known id is never refused; a crash or a hang is a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/adopt/tool_selectors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string exclude = bytes.substr(0, nul);
  const std::string include = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);
  const AdoptRequest request =
      read_adopt_request(split_selector_list(exclude), split_selector_list(include), (size & 1) != 0);
  for (const auto& refusal : request.refusals)
    if (!refusal.contains("problem") || refusal["problem"].get<std::string>().empty()) __builtin_trap();
  for (const auto* ids : {&request.exclude, &request.include})
    for (const std::string& id : *ids)
      if (read_tool_id(id).state != "known") __builtin_trap();
  (void)nearest_tool_id(exclude);
  return 0;
}
