#pragma once
// The look at sixteen bytes of a text at once that the JSON reader and writer share: how far the
// plain bytes run before the first one that needs a look of its own.

#include <bit>
#include <cstdint>
#include <cstring>

namespace morvik::json::detail {

// Sixteen bytes compared at once, in whatever vector registers the machine has.
using Chunk = signed char __attribute__((vector_size(16)));

// How many of the 16 bytes at `at` come before the first one that needs a look of its own (16 when
// none does): a control character, '"' or '\\', and with `non_ascii` also a byte of 0x80 or above
// (signed, those are below zero).
template <bool non_ascii>
inline unsigned plain_bytes_of_chunk(const char* at) {
  Chunk bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  Chunk flagged = (bytes == '"') | (bytes == '\\');
  if constexpr (non_ascii) {
    flagged |= bytes < 0x20;
  } else {
    flagged |= (bytes < 0x20) & (bytes >= 0);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &flagged, sizeof halves);
  if constexpr (std::endian::native != std::endian::little) return (halves[0] | halves[1]) != 0 ? 0 : 16;
  // Each flagged byte is 0xFF: the first one is the lowest set bit, counted in bytes.
  if (halves[0] != 0) return static_cast<unsigned>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<unsigned>(std::countr_zero(halves[1])) / 8;
  return 16;
}

}  // namespace morvik::json::detail
