/*
 * Loads libcurl at run time and hands out one shared table of pointers to its functions. The first
 * call opens the library and looks up each function by name; later calls return the same table.
 */
#include "common/net/libcurl.hpp"

#include "common/shared_library.hpp"

namespace morvik::net {
namespace {

// The library of the ABI the headers describe.
constexpr const char* k_library = "libcurl.so.4";

// Each member's type comes from curl's own header, but the name is plain text: a wrong name of an
// existing function would still compile and be called with the wrong signature.
LibCurl load() {
  void* const library = open_shared_library(k_library);
  LibCurl calls{};
  resolve_library_call(library, k_library, calls.easy_init, "curl_easy_init");
  resolve_library_call(library, k_library, calls.easy_cleanup, "curl_easy_cleanup");
  resolve_library_call(library, k_library, calls.easy_setopt, "curl_easy_setopt");
  resolve_library_call(library, k_library, calls.easy_perform, "curl_easy_perform");
  resolve_library_call(library, k_library, calls.easy_getinfo, "curl_easy_getinfo");
  resolve_library_call(library, k_library, calls.easy_strerror, "curl_easy_strerror");
  resolve_library_call(library, k_library, calls.slist_append, "curl_slist_append");
  resolve_library_call(library, k_library, calls.slist_free_all, "curl_slist_free_all");
  resolve_library_call(library, k_library, calls.url, "curl_url");
  resolve_library_call(library, k_library, calls.url_cleanup, "curl_url_cleanup");
  resolve_library_call(library, k_library, calls.url_get, "curl_url_get");
  resolve_library_call(library, k_library, calls.url_set, "curl_url_set");
  resolve_library_call(library, k_library, calls.free, "curl_free");
  return calls;  // the library stays loaded for the life of the process
}

}  // namespace

const LibCurl& libcurl() {
  // Threads that race here wait for one load. If it throws, the table stays unset and the next
  // call tries again.
  static const LibCurl calls = load();
  return calls;
}

}  // namespace morvik::net
