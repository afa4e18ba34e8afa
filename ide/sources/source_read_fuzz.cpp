// Feeds arbitrary text to the reading of a typed source. Nothing may crash, and an address that
// reads must name a repository that lands in one folder of its own inside the clone folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ide/sources/source_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SourceSurroundings surroundings;
  surroundings.home = "/home/fuzz";
  surroundings.exists_here = [](std::string_view relative) { return relative.size() % 7 == 0; };
  auto parsed = parse_source(text, surroundings);
  if (!parsed) return 0;
  if (const auto* remote = std::get_if<RemoteSource>(&*parsed)) {
    const auto single = [](std::string_view piece) {
      return piece != "." && piece != ".." && piece.find_first_of("/\\") == std::string_view::npos;
    };
    if (remote->name.empty() || !single(remote->name)) std::abort();
    if (remote->owner && !remote->owner->empty() && !single(*remote->owner)) std::abort();
  }
  return 0;
}
