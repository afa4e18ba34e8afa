/*
 * Checks an address against a list of host rules, each an exact host or a "*." wildcard with an
 * optional port. url_allowed parses the text and passes the result to address_allowed, which
 * accepts on the first matching rule; an absent list, an empty list, unparsable text or an address
 * without a host is refused. Rules and hosts are both lower-cased before comparison, so case does
 * not matter.
 */
#include "extensions-model/host_rules.hpp"

#include <charconv>

#include "common/text/ascii.hpp"

namespace morvik::extensions {
namespace {

struct Rule {
  std::string host;
  std::optional<std::uint32_t> port;  // none: any port
};

// A port condition reads as decimal digits with an optional leading "+", up to 65535.
std::optional<std::uint32_t> port_of(std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is taken off first: "+443" gives 443.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port > 65535) return std::nullopt;
  return port;
}

// The rule split at its first ':' into host pattern and port; a bracketed IPv6 address is kept
// whole, since its own colons are not the port's.
Rule read_rule(std::string_view written) {
  const std::string rule = text::ascii_lower(written);
  std::size_t colon = std::string::npos;
  if (rule.starts_with('[') && rule.find(']') != std::string::npos) {
    const std::size_t close = rule.find(']');
    // For "[::1]:8080" close is 4 and the character at 5 is ':', so the host is "[::1]" and the
    // port text "8080".
    colon = close + 1 < rule.size() && rule[close + 1] == ':' ? close + 1 : std::string::npos;
    if (colon == std::string::npos) return {rule.substr(0, close + 1), std::nullopt};
  } else {
    colon = rule.find(':');
  }
  if (colon == std::string::npos) return {rule, std::nullopt};
  return {rule.substr(0, colon), port_of(std::string_view(rule).substr(colon + 1))};
}

bool host_matches(std::string_view pattern, std::string_view host) {
  // Dropping only the star keeps the dot: "*.example.com" matches "a.example.com" and
  // "a.b.example.com", but not "example.com" or "myexample.com".
  if (pattern.starts_with("*.")) return host.ends_with(pattern.substr(1));
  return pattern == host;
}

}  // namespace

bool address_allowed(const std::vector<std::string>& rules, const net::Url& address) {
  if (address.host.empty()) return false;
  const std::string host = text::ascii_lower(address.host);
  const auto port = address.port_or_default();
  for (const auto& written : rules) {
    const Rule rule = read_rule(written);
    const bool port_holds = !rule.port || (port && *rule.port == *port);
    if (port_holds && host_matches(rule.host, host)) return true;
  }
  return false;
}

bool url_allowed(const std::optional<std::vector<std::string>>& rules, std::string_view text) {
  if (!rules) return false;
  const auto url = net::parse_url(text);
  return url && address_allowed(*rules, *url);
}

bool rules_name_host(const std::vector<std::string>& rules, std::string_view host) {
  const std::string lower = text::ascii_lower(host);
  for (const auto& written : rules) {
    // This is plain equality, so a wildcard rule does not name the hosts it covers, and a rule's
    // port plays no part.
    if (read_rule(written).host == lower) return true;
  }
  return false;
}

}  // namespace morvik::extensions
