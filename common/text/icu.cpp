/*
 * Fills a table of ICU function pointers from the shared library, once per process, and offers
 * UTF-8/UTF-16 conversion and normalisation beside it. The conversions rely on ICU's header macros
 * and the project's own UTF-8 helpers; only normalize_utf16 calls through the table.
 */
#include "common/text/icu.hpp"

#include <unicode/utf16.h>
#include <unicode/uvernum.h>

#include <stdexcept>

#include "common/shared_library.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

// ICU's C names carry its version ("u_charType_72"); the headers' own renaming macros give them.
#define MORVIK_ICU_NAME_TEXT(name) #name
// The extra level lets the argument expand before `#` quotes it; with one macro the text would be
// the plain "u_charType", without the version suffix.
#define MORVIK_ICU_NAME(name) MORVIK_ICU_NAME_TEXT(name)

namespace morvik::text {
namespace {

// The library of the ICU version the headers describe.
constexpr const char* k_icu_library = "libicuuc.so." U_ICU_VERSION_SHORT;

// Each field is paired by hand with its ICU name. A field added to LibIcu needs a line here too,
// or it stays null from the `{}` initialisation.
LibIcu load_icu_calls() {
  void* const library = open_shared_library(k_icu_library);
  LibIcu calls{};
  resolve_library_call(library, k_icu_library, calls.char_type, MORVIK_ICU_NAME(u_charType));
  resolve_library_call(library, k_icu_library, calls.has_binary_property, MORVIK_ICU_NAME(u_hasBinaryProperty));
  resolve_library_call(library, k_icu_library, calls.int_property_value, MORVIK_ICU_NAME(u_getIntPropertyValue));
  resolve_library_call(library, k_icu_library, calls.combining_class, MORVIK_ICU_NAME(u_getCombiningClass));
  resolve_library_call(library, k_icu_library, calls.error_name, MORVIK_ICU_NAME(u_errorName));
  resolve_library_call(library, k_icu_library, calls.str_to_lower, MORVIK_ICU_NAME(u_strToLower));
  resolve_library_call(library, k_icu_library, calls.str_to_upper, MORVIK_ICU_NAME(u_strToUpper));
  resolve_library_call(library, k_icu_library, calls.casemap_open, MORVIK_ICU_NAME(ucasemap_open));
  resolve_library_call(library, k_icu_library, calls.casemap_utf8_to_lower, MORVIK_ICU_NAME(ucasemap_utf8ToLower));
  resolve_library_call(library, k_icu_library, calls.idna_open_uts46, MORVIK_ICU_NAME(uidna_openUTS46));
  resolve_library_call(library, k_icu_library, calls.idna_close, MORVIK_ICU_NAME(uidna_close));
  resolve_library_call(library, k_icu_library, calls.idna_name_to_ascii_utf8, MORVIK_ICU_NAME(uidna_nameToASCII_UTF8));
  resolve_library_call(library, k_icu_library, calls.nfc_instance, MORVIK_ICU_NAME(unorm2_getNFCInstance));
  resolve_library_call(library, k_icu_library, calls.nfkc_instance, MORVIK_ICU_NAME(unorm2_getNFKCInstance));
  resolve_library_call(library, k_icu_library, calls.nfkd_instance, MORVIK_ICU_NAME(unorm2_getNFKDInstance));
  resolve_library_call(library, k_icu_library, calls.normalize, MORVIK_ICU_NAME(unorm2_normalize));
  resolve_library_call(library, k_icu_library, calls.set_open_empty, MORVIK_ICU_NAME(uset_openEmpty));
  resolve_library_call(library, k_icu_library, calls.set_open_pattern, MORVIK_ICU_NAME(uset_openPattern));
  resolve_library_call(library, k_icu_library, calls.set_close, MORVIK_ICU_NAME(uset_close));
  resolve_library_call(library, k_icu_library, calls.set_apply_int_property_value,
                       MORVIK_ICU_NAME(uset_applyIntPropertyValue));
  resolve_library_call(library, k_icu_library, calls.set_item_count, MORVIK_ICU_NAME(uset_getItemCount));
  resolve_library_call(library, k_icu_library, calls.set_item, MORVIK_ICU_NAME(uset_getItem));
  return calls;  // the library stays loaded for the life of the process
}

}  // namespace

const LibIcu& load_libicu() {
  // Concurrent first callers wait for one initialisation. If loading throws, the static stays
  // uninitialised and the next call tries again.
  static const LibIcu calls = load_icu_calls();
  return calls;
}

std::u16string utf16_of(std::string_view text) {
  std::u16string out;
  // Enough for valid text, since UTF-16 never needs more units than UTF-8 has bytes: one to three
  // bytes give one unit, four give two.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char d = decode_utf8_at(text, i);
    i += d.length;
    if (d.value < 0x10000) {
      out.push_back(static_cast<char16_t>(d.value));
    } else {
      // Above U+FFFF a character takes a surrogate pair: U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(U16_LEAD(d.value)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(d.value)));
    }
  }
  return out;
}

std::string utf8_of(std::u16string_view text) {
  std::string out;
  // Only a lower bound: U+20AC is one unit but three bytes, so the string may still grow.
  out.reserve(text.size());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    // U16_NEXT joins a proper pair into one character and returns an unpaired surrogate as itself,
    // so this test catches only the unpaired ones.
    append_utf8(out, U_IS_SURROGATE(c) ? k_replacement_character : static_cast<char32_t>(c));
  }
  return out;
}

std::optional<std::u16string> normalize_utf16(const UNormalizer2* normalizer, std::u16string_view text) {
  const LibIcu& icu = libicu();
  // Leaves room for growth by half plus 8 units, so 10 units get a buffer of 23.
  std::u16string out(text.size() + text.size() / 2 + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Must be fresh on each pass: ICU functions return at once when handed a failure status, so a
    // kept overflow error would defeat the retry.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = icu.normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                    static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow `n` is the full length needed, so the second pass fits exactly. Having no room
      // for a terminating NUL is only a warning, which U_FAILURE does not count.
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

}  // namespace morvik::text
