// Reads any bytes as an address, alone and against a base; what is read must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/net/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = morvik::net::parse_url("https://u:p@example.org:8443/a/b?q#f");
  for (const morvik::net::Url* against : {static_cast<const morvik::net::Url*>(nullptr), &*base}) {
    const auto url = morvik::net::parse_url(input, against);
    if (!url || url->scheme_only) continue;
    const std::string href = url->href();
    const auto again = morvik::net::parse_url(href);
    if (!again || again->href() != href || again->host != url->host || again->port != url->port) std::abort();
  }
  return 0;
}
