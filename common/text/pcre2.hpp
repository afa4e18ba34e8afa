#pragma once
// PCRE2's 8-bit library, loaded when the first pattern is compiled rather than when a program
// starts: most engine requests match no pattern, and loading and relocating the library costs
// every start about 0.3 ms. Every call of PCRE2 in the program goes through `libpcre2()`.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

namespace morvik::text {

struct LibPcre2 {
  decltype(&::pcre2_compile) compile;
  decltype(&::pcre2_code_free) code_free;
  decltype(&::pcre2_get_error_message) get_error_message;
  decltype(&::pcre2_pattern_info) pattern_info;
  decltype(&::pcre2_match_data_create_from_pattern) match_data_create_from_pattern;
  decltype(&::pcre2_match_data_free) match_data_free;
  decltype(&::pcre2_get_ovector_pointer) get_ovector_pointer;
  decltype(&::pcre2_match) match;
};

// Loads the library on the first call from any thread; it stays loaded for the life of the
// process. Throws std::runtime_error naming the library when it cannot be loaded or lacks a call,
// which only a broken installation does.
const LibPcre2& load_libpcre2();
inline const LibPcre2& libpcre2() {
  static const LibPcre2& calls = load_libpcre2();
  return calls;
}

}  // namespace morvik::text
