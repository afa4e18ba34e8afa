// Feeds arbitrary bytes to the region locator and the splice as the prior text of a surface file.
// The first byte chooses the surface's shape. Whatever the bytes, the splice keeps every byte outside
// the region it reports (or, with no region, every byte of the file before the appended block); a
// crash, a hang, a sanitizer report or a changed byte outside the region is a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/surfaces/managed_block.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine;
  if (size == 0) return 0;
  const SurfaceShape shape{data[0] & 1 ? "mdc" : "markdown", data[0] & 2 ? "dedicated" : "shared"};
  const std::string prior(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::string block = managed_block("body \u2014 D-1");
  const SplicedText out = splice_adapter_block(shape, block, prior, prior);
  if (out.governed) {
    const auto [start, end] = *out.governed;
    if (start > end || end > prior.size()) __builtin_trap();
    if (out.text.compare(0, start, prior, 0, start) != 0) __builtin_trap();
    const std::size_t tail = prior.size() - end;
    if (out.text.size() < tail || out.text.compare(out.text.size() - tail, tail, prior, end, tail) != 0)
      __builtin_trap();
  } else if (shape.ownership == "shared" && out.text.compare(0, prior.size(), prior) != 0) {
    __builtin_trap();
  }
  (void)normalized_text_digest(out.text);
  return 0;
}
