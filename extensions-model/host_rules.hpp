#pragma once
// The host rules of a "network:connect" grant and the tests that apply them. A rule is a host name
// or address ("api.example.org", "127.0.0.1", "[::1]"), or "*." and a domain for every host below
// it, optionally followed by ":" and a port; a port text that is not a number from 0 to 65535 ("*",
// nothing) allows every port. Letter case does not matter. Pure, safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/url.hpp"

namespace morvik::extensions {

// Whether some rule allows the address's host on its port (the written one, or the scheme's
// default). An address without a host, and an empty list, are allowed nothing.
bool address_allowed(const std::vector<std::string>& rules, const net::Url& address);

// The same test for an address in text form; no when there are no rules (nothing was granted) or
// the text does not read as an absolute address.
bool url_allowed(const std::optional<std::vector<std::string>>& rules, std::string_view text);

// Whether some rule names `host` itself (its written form), not through "*.".
bool rules_name_host(const std::vector<std::string>& rules, std::string_view host);

}  // namespace morvik::extensions
