#include "common/text/pcre2.hpp"

#include <stdexcept>
#include <string>

#include "common/shared_library.hpp"

// The 8-bit library's names end in "_8" ("pcre2_compile_8"); the header's own macros give them.
#define MORVIK_PCRE2_NAME_TEXT(name) #name
#define MORVIK_PCRE2_NAME(name) MORVIK_PCRE2_NAME_TEXT(name)

namespace morvik::text {
namespace {

// The library of the PCRE2 ABI the header describes.
constexpr const char* k_pcre2_library = "libpcre2-8.so.0";

LibPcre2 load_pcre2_calls() {
  void* const library = open_shared_library(k_pcre2_library);
  LibPcre2 calls{};
  resolve_library_call(library, k_pcre2_library, calls.compile, MORVIK_PCRE2_NAME(pcre2_compile));
  resolve_library_call(library, k_pcre2_library, calls.code_free, MORVIK_PCRE2_NAME(pcre2_code_free));
  resolve_library_call(library, k_pcre2_library, calls.get_error_message, MORVIK_PCRE2_NAME(pcre2_get_error_message));
  resolve_library_call(library, k_pcre2_library, calls.pattern_info, MORVIK_PCRE2_NAME(pcre2_pattern_info));
  resolve_library_call(library, k_pcre2_library, calls.match_data_create_from_pattern,
                       MORVIK_PCRE2_NAME(pcre2_match_data_create_from_pattern));
  resolve_library_call(library, k_pcre2_library, calls.match_data_free, MORVIK_PCRE2_NAME(pcre2_match_data_free));
  resolve_library_call(library, k_pcre2_library, calls.get_ovector_pointer,
                       MORVIK_PCRE2_NAME(pcre2_get_ovector_pointer));
  resolve_library_call(library, k_pcre2_library, calls.match, MORVIK_PCRE2_NAME(pcre2_match));
  return calls;  // the library stays loaded for the life of the process
}

}  // namespace

const LibPcre2& load_libpcre2() {
  static const LibPcre2 calls = load_pcre2_calls();
  return calls;
}

}  // namespace morvik::text
