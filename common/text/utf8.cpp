#include "common/text/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvik::text {
namespace {

// The index of the first byte at or after `i` that is not ASCII (the size when there is none). Most
// text is ASCII, so it is read sixteen bytes at a time (where the machine has SSE2, straight to the
// first byte that is not), then eight.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  for (; i + 16 <= s.size(); i += 16) {
#if defined(__SSE2__)
    // The mask holds each byte's top bit.
    const auto high =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
#else
    std::uint64_t words[2];
    std::memcpy(words, s.data() + i, 16);
    if ((words[0] | words[1]) & 0x8080808080808080ULL) break;
#endif
  }
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while ((i = skip_ascii(bytes, i)) < bytes.size()) {
    const std::size_t length = utf8_char_length_at(bytes, i);
    if (length == 0) break;
    i += length;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string cut_with_note(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  while (end > 0 && is_utf8_continuation(text[end])) --end;
  return std::string(text.substr(0, end)) + "\u2026 (cut short: " + std::to_string(text.size()) + " bytes in all)";
}

namespace {

// The kind of a character is_unseen_character holds.
Unshowable unseen_kind(char32_t c) {
  if (c == 0) return Unshowable::nul;
  if (c <= 0x9F) return Unshowable::control;
  if (c == 0x2028 || c == 0x2029) return Unshowable::line_separator;
  if (c == 0x202D || c == 0x202E) return Unshowable::direction_override;
  if (c >= 0x202A && c <= 0x202C) return Unshowable::direction_embedding;
  if (c >= 0x2066 && c <= 0x2069) return Unshowable::direction_isolate;
  if (c == 0x061C || c == 0x200E || c == 0x200F) return Unshowable::direction_mark;
  return Unshowable::zero_width;
}

}  // namespace

Unshowable unshowable_in(std::string_view text) {
  Unshowable found = Unshowable::none;
  for (std::size_t i = 0; i < text.size();) {
    const CheckedUtf8Char c = decode_utf8_checked(text, i);
    i += c.length;
    if (!c.valid || !is_unseen_character(c.value) || c.value == '\t' || c.value == '\n' || c.value == '\r') continue;
    const Unshowable kind = unseen_kind(c.value);
    // The kinds rank as the enumeration lists them.
    if (found == Unshowable::none || kind < found) found = kind;
  }
  return found;
}

std::string shown_controls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[i++];
      continue;
    }
    if (byte < 0x80) {
      // U+2400 + byte (U+2421 for DEL), three bytes of UTF-8: E2 90 80+.
      shown += "\xE2\x90";
      shown += static_cast<char>(0x80 + (byte == 0x7F ? 0x21 : byte));
      ++i;
      continue;
    }
    const CheckedUtf8Char c = decode_utf8_checked(text, i);
    if (c.valid && is_unseen_character(c.value)) {
      constexpr std::string_view digits = "0123456789ABCDEF";
      shown += "<U+";
      for (int shift = 12; shift >= 0; shift -= 4) shown += digits[(c.value >> shift) & 0xF];
      shown += '>';
    } else {
      shown.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return shown;
}

std::string lossy_utf8(std::string_view bytes) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, valid));
  out.reserve(bytes.size() + 8);
  for (std::size_t i = valid; i < bytes.size();) {
    const CheckedUtf8Char c = decode_utf8_checked(bytes, i);
    if (c.valid) {
      out.append(bytes.substr(i, c.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += c.length;
  }
  return out;
}

std::size_t complete_utf8_prefix(std::string_view bytes) {
  // Look back at most three bytes for the start of a sequence that the end cut short.
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char b = static_cast<unsigned char>(bytes[n - back]);
    if (is_utf8_continuation(b)) continue;  // keep looking for the lead
    const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    if (length <= back) return n;
    // Hold the tail back only while it could still become a valid character: every byte so far
    // fits, and only the end of input stopped the sequence.
    return decode_utf8_at(bytes, n - back).length == back ? n - back : n;
  }
  return n;
}

}  // namespace morvik::text
