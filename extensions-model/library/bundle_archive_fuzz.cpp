// Reads any bytes as a gzip stream and as a tar archive: neither reader may crash, read outside the
// bytes or hand out an entry whose data is longer than its header says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extensions-model/library/bundle_archive.hpp"

namespace {

void walk(std::string_view archive) {
  morvik::extensions::TarWalker walker(archive);
  for (int i = 0; i < 4096; ++i) {
    auto next = walker.next();
    if (!next || !*next) return;
    if ((*next)->data.size() > (*next)->size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  walk(bytes);
  auto inflated = morvik::extensions::inflate_gzip(bytes, 1 << 20);
  if (inflated) {
    if (inflated->size() > (1u << 20)) std::abort();
    walk(*inflated);
  }
  return 0;
}
