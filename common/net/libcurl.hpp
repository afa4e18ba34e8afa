#pragma once
// libcurl, loaded when a transfer or an address is first asked of it rather than when the program
// starts: with the TLS, LDAP and SSH libraries it brings, loading it costs the desktop program's
// every start about 20 ms before its window can appear, for transfers most sessions never make.

#include <curl/curl.h>

namespace morvik::net {

struct LibCurl {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
};

// The library's calls, loaded on the first use from any thread. Throws std::runtime_error naming
// the library when it cannot be loaded or lacks a call, which only a broken installation does.
const LibCurl& libcurl();

}  // namespace morvik::net
