#pragma once
// The look at sixteen bytes of a text at once that the JSON reader and writer share: how far the
// plain bytes run before the first one that needs a look of its own.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvik::json::detail {

// How JSON writes an ASCII byte inside a string: itself, a short escape for quote, backslash and
// \b \f \n \r \t, \u00xx for the other controls. Eight bytes each, so one is copied in one move.
struct AsciiEscape {
  char text[8];
  std::uint8_t length;
};

inline constexpr auto k_ascii_escapes = [] {
  constexpr char hex[] = "0123456789abcdef";
  std::array<AsciiEscape, 0x80> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    const char short_form = c == '\b'   ? 'b'
                            : c == '\f' ? 'f'
                            : c == '\n' ? 'n'
                            : c == '\r' ? 'r'
                            : c == '\t' ? 't'
                            : c == '"'  ? '"'
                            : c == '\\' ? '\\'
                                        : 0;
    if (short_form != 0) {
      table[c] = AsciiEscape{{'\\', short_form}, 2};
    } else if (c < 0x20) {
      table[c] = AsciiEscape{{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
    } else {
      table[c] = AsciiEscape{{static_cast<char>(c)}, 1};
    }
  }
  return table;
}();

// Sixteen bytes compared at once, in whatever vector registers the machine has.
using Chunk = signed char __attribute__((vector_size(16)));

// How many of the 16 bytes at `at` come before the first one that needs a look of its own (16 when
// none does): a control character, '"' or '\\', and with `non_ascii` also a byte of 0x80 or above
// (signed, those are below zero).
#if defined(__SSE2__)
// One mask of the flagged bytes among the 16 at `at`, whose lowest set bit is the first of them.
template <bool non_ascii>
inline unsigned flagged_bytes_of_chunk(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // Taken as signed, the bytes of 0x80 and above are below 0x20 too; taken as unsigned, only the
  // controls are at most 0x1F.
  const __m128i control = non_ascii ? _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))
                                    : _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

template <bool non_ascii>
inline unsigned plain_bytes_of_chunk(const char* at) {
#if defined(__SSE2__)
  const unsigned flagged = flagged_bytes_of_chunk<non_ascii>(at);
  return flagged == 0 ? 16 : static_cast<unsigned>(std::countr_zero(flagged));
#else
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
#endif
}

// The same of the 32 bytes at `at` (32 when none needs a look): long plain runs take one test a
// 32 bytes.
template <bool non_ascii>
inline unsigned plain_bytes_of_pair(const char* at) {
#if defined(__SSE2__)
  const std::uint32_t flagged =
      flagged_bytes_of_chunk<non_ascii>(at) | (std::uint32_t{flagged_bytes_of_chunk<non_ascii>(at + 16)} << 16);
  return flagged == 0 ? 32 : static_cast<unsigned>(std::countr_zero(flagged));
#else
  const unsigned first = plain_bytes_of_chunk<non_ascii>(at);
  return first < 16 ? first : 16 + plain_bytes_of_chunk<non_ascii>(at + 16);
#endif
}

}  // namespace morvik::json::detail
