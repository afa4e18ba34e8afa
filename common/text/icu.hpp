#pragma once
// ICU's C calls, loaded when the first text needs them rather than when a program starts. ICU is a
// C++ library: loading it brings the shared C++ runtime in, which costs a start of the engine more
// than its whole request. The engine links the C++ runtime into itself and reaches ICU only here,
// through its C interface, so no C++ object and no exception ever passes between the two runtimes.
//
// Every call of ICU in common/ and engine/ goes through `libicu()`; the desktop, which links ICU
// itself, gets the copy it already has.

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::text {

struct LibIcu {
  decltype(&::u_charType) char_type;
  decltype(&::u_hasBinaryProperty) has_binary_property;
  decltype(&::u_getIntPropertyValue) int_property_value;
  decltype(&::u_getCombiningClass) combining_class;
  decltype(&::u_errorName) error_name;
  decltype(&::u_strToLower) str_to_lower;
  decltype(&::u_strToUpper) str_to_upper;
  decltype(&::ucasemap_open) casemap_open;
  decltype(&::ucasemap_utf8ToLower) casemap_utf8_to_lower;
  decltype(&::uidna_openUTS46) idna_open_uts46;
  decltype(&::uidna_close) idna_close;
  decltype(&::uidna_nameToASCII_UTF8) idna_name_to_ascii_utf8;
  decltype(&::unorm2_getNFCInstance) nfc_instance;
  decltype(&::unorm2_getNFKCInstance) nfkc_instance;
  decltype(&::unorm2_getNFKDInstance) nfkd_instance;
  decltype(&::unorm2_normalize) normalize;
  decltype(&::uset_openEmpty) set_open_empty;
  decltype(&::uset_openPattern) set_open_pattern;
  decltype(&::uset_close) set_close;
  decltype(&::uset_applyIntPropertyValue) set_apply_int_property_value;
  decltype(&::uset_getItemCount) set_item_count;
  decltype(&::uset_getItem) set_item;

  // The general category mask of `c` (U_GC_*_MASK), as U_GET_GC_MASK gives it.
  std::uint32_t category_mask(UChar32 c) const { return U_MASK(char_type(c)); }
};

// Loads ICU's common library on the first call from any thread; it stays loaded for the life of
// the process. Throws std::runtime_error naming the library when it cannot be loaded or lacks a
// call, which only a broken installation does.
const LibIcu& load_libicu();
inline const LibIcu& libicu() {
  static const LibIcu& calls = load_libicu();
  return calls;
}

// `text` (UTF-8) as UTF-16, each maximal invalid subpart one U+FFFD, and the way back (an unpaired
// surrogate becomes U+FFFD).
std::u16string utf16_of(std::string_view text);
std::string utf8_of(std::u16string_view text);

// `text` normalised by `normalizer` (from `nfc_instance` and the like), or nothing when ICU fails.
std::optional<std::u16string> normalize_utf16(const UNormalizer2* normalizer, std::u16string_view text);

}  // namespace morvik::text
