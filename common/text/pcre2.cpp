#include "common/text/pcre2.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// The 8-bit library's names end in "_8" ("pcre2_compile_8"); the header's own macros give them.
#define MORVIK_PCRE2_NAME_TEXT(name) #name
#define MORVIK_PCRE2_NAME(name) MORVIK_PCRE2_NAME_TEXT(name)

namespace morvik::text {
namespace {

// The library of the PCRE2 ABI the header describes.
constexpr const char* k_pcre2_library = "libpcre2-8.so.0";

template <typename Call>
void resolve_pcre2(void* library, Call& call, const char* name) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call) throw std::runtime_error(std::string(k_pcre2_library) + " has no " + name);
}

LibPcre2 load_pcre2_calls() {
  void* const library = ::dlopen(k_pcre2_library, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    throw std::runtime_error(std::string(k_pcre2_library) + " could not be loaded" +
                             (why ? std::string(": ") + why : ""));
  }
  LibPcre2 calls{};
  resolve_pcre2(library, calls.compile, MORVIK_PCRE2_NAME(pcre2_compile));
  resolve_pcre2(library, calls.code_free, MORVIK_PCRE2_NAME(pcre2_code_free));
  resolve_pcre2(library, calls.get_error_message, MORVIK_PCRE2_NAME(pcre2_get_error_message));
  resolve_pcre2(library, calls.pattern_info, MORVIK_PCRE2_NAME(pcre2_pattern_info));
  resolve_pcre2(library, calls.match_data_create_from_pattern, MORVIK_PCRE2_NAME(pcre2_match_data_create_from_pattern));
  resolve_pcre2(library, calls.match_data_free, MORVIK_PCRE2_NAME(pcre2_match_data_free));
  resolve_pcre2(library, calls.get_ovector_pointer, MORVIK_PCRE2_NAME(pcre2_get_ovector_pointer));
  resolve_pcre2(library, calls.match, MORVIK_PCRE2_NAME(pcre2_match));
  return calls;  // the library stays loaded for the life of the process
}

}  // namespace

const LibPcre2& load_libpcre2() {
  static const LibPcre2 calls = load_pcre2_calls();
  return calls;
}

}  // namespace morvik::text
