#include "engine/core/ledger/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii(TextView text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

icu::UnicodeString to_icu(TextView text) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                       static_cast<int32_t>(text.size()));
}

Text from_icu(const icu::UnicodeString& s) {
  Text out;
  out.reserve(static_cast<std::size_t>(s.length()));
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    out.push_back(static_cast<char32_t>(U_IS_SURROGATE(c) ? 0xFFFD : c));
    i = s.moveIndex32(i, 1);
  }
  return out;
}

std::uint32_t category_mask(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)); }

}  // namespace

Text to_text(std::string_view utf8) { return text::utf8_to_utf32(utf8); }

std::string to_utf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) text::append_utf8(out, c);
  return out;
}

bool is_encoding_of(TextView text, std::string_view utf8) {
  if (utf8.size() < text.size()) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const char32_t* chars = text.data();
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // ASCII, most of most texts, sixteen (else eight) bytes at a time while none is above it.
#if defined(__SSE2__)
    while (i + 16 <= text.size() && at + 16 <= utf8.size()) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      if (_mm_movemask_epi8(b) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      const __m128i low = _mm_unpacklo_epi8(b, zero), high = _mm_unpackhi_epi8(b, zero);
      const __m128i* c = reinterpret_cast<const __m128i*>(chars + i);
      const __m128i same =
          _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(c), _mm_unpacklo_epi16(low, zero)),
                                      _mm_cmpeq_epi32(_mm_loadu_si128(c + 1), _mm_unpackhi_epi16(low, zero))),
                        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(c + 2), _mm_unpacklo_epi16(high, zero)),
                                      _mm_cmpeq_epi32(_mm_loadu_si128(c + 3), _mm_unpackhi_epi16(high, zero))));
      if (_mm_movemask_epi8(same) != 0xFFFF) return false;
      i += 16;
      at += 16;
    }
#endif
    while (i + 8 <= text.size() && at + 8 <= utf8.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      char32_t differ = 0;
      for (std::size_t k = 0; k < 8; ++k) differ |= chars[i + k] ^ bytes[at + k];
      if (differ != 0) return false;
      i += 8;
      at += 8;
    }
    if (i == text.size()) break;
    const char32_t c = chars[i];
    if (c < 0x80) {
      if (at == utf8.size() || bytes[at] != c) return false;
      ++at;
      continue;
    }
    if (c == U'\uFFFD' || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    unsigned char encoded[4];
    std::size_t n = 0;
    if (c < 0x800) {
      encoded[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      encoded[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      encoded[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      encoded[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      encoded[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      encoded[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    }
    encoded[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    if (utf8.size() - at < n || std::memcmp(bytes + at, encoded, n) != 0) return false;
    at += n;
  }
  return at == utf8.size();
}

std::size_t utf16_length(TextView text) {
  std::size_t n = 0;
  for (char32_t c : text) n += c > 0xFFFF ? 2 : 1;
  return n;
}

Text utf16_prefix(TextView text, std::size_t n) {
  Text out;
  std::size_t units = 0;
  for (char32_t c : text) {
    const std::size_t width = c > 0xFFFF ? 2 : 1;
    if (units + width > n) {
      if (units < n) out.push_back(U'\uFFFD');  // the high half of a cut pair decodes to U+FFFD
      return out;
    }
    out.push_back(c);
    units += width;
  }
  return out;
}

bool is_default_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}
bool is_format_char(char32_t c) { return (category_mask(c) & U_GC_CF_MASK) != 0; }
bool is_space_separator(char32_t c) { return (category_mask(c) & U_GC_ZS_MASK) != 0; }
bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  return (category_mask(c) & U_GC_ND_MASK) != 0;
}
bool is_letter(char32_t c) { return (category_mask(c) & U_GC_L_MASK) != 0; }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_number(char32_t c) { return (category_mask(c) & U_GC_N_MASK) != 0; }
bool is_mark(char32_t c) { return (category_mask(c) & U_GC_M_MASK) != 0; }
bool is_connector_punctuation(char32_t c) { return (category_mask(c) & U_GC_PC_MASK) != 0; }

bool is_nfkc_inert(char32_t c) {
  if (c < 0xA0) return true;
  const auto cp = static_cast<UChar32>(c);
  return u_getIntPropertyValue(cp, UCHAR_NFKC_QUICK_CHECK) == UNORM_YES && u_getCombiningClass(cp) == 0;
}

Text nfkc(TextView text) {
  // Everything below U+00A0 is its own NFKC form; most ledger lines never reach ICU.
  if (std::all_of(text.begin(), text.end(), is_nfkc_inert)) return Text(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return Text(text);
  const icu::UnicodeString out = normalizer->normalize(to_icu(text), status);
  if (U_FAILURE(status)) return Text(text);
  return from_icu(out);
}

Text nfc(TextView text) {
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x300; })) return Text(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return Text(text);
  const icu::UnicodeString out = normalizer->normalize(to_icu(text), status);
  if (U_FAILURE(status)) return Text(text);
  return from_icu(out);
}

Text to_upper(TextView text) {
  if (is_ascii(text)) {
    Text out(text);
    for (char32_t& c : out) {
      if (c >= U'a' && c <= U'z') c -= 32;
    }
    return out;
  }
  icu::UnicodeString s = to_icu(text);
  s.toUpper(icu::Locale::getRoot());
  return from_icu(s);
}

Text to_lower(TextView text) {
  if (is_ascii(text)) {
    Text out(text);
    for (char32_t& c : out) {
      if (c >= U'A' && c <= U'Z') c += 32;
    }
    return out;
  }
  return to_text(text::to_lower(to_utf8(text)));
}

}  // namespace morvik::engine::ledger
