/*
 * Runs a table of rule lists against addresses, then tries the text form of the check and the test
 * for a rule that names a host itself. Table addresses go through net::parse_url first, so what
 * the parser does to hosts and ports is part of the expected answers, while the rules are handed
 * over exactly as written.
 */
#include "extensions-model/host_rules.hpp"

#include <gtest/gtest.h>

namespace morvik::extensions {
namespace {

TEST(HostRules, AnAddressIsAllowedByItsHostAndItsWrittenOrDefaultPort) {
  struct Case {
    std::vector<std::string> rules;
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {{"*.example.org"}, "https://example.org/", false},
      {{"*.example.org"}, "https://api.example.org/", true},
      {{"*.example.org"}, "https://a.b.example.org/x", true},
      {{"*.example.org"}, "https://badexample.org/", false},
      {{"api.example.org"}, "https://api.example.org:9999/", true},
      {{"api.example.org"}, "https://www.api.example.org/", false},
      {{"example.org:8080"}, "http://example.org/", false},
      {{"example.org:8080"}, "http://example.org:8080/", true},
      {{"example.org:443"}, "https://example.org/", true},
      {{"example.org:443"}, "http://example.org/", false},
      {{"example.org:80"}, "http://example.org:80/", true},
      {{"example.org:+81"}, "http://example.org:81/", true},
      {{"example.org:"}, "http://example.org:1234/", true},
      {{"example.org:*"}, "http://example.org:1234/", true},
      {{"example.org:99999"}, "http://example.org:1234/", true},
      {{"*.example.org:8443"}, "https://a.example.org:8443/", true},
      {{"*.example.org:8443"}, "https://a.example.org/", false},
      {{"Example.ORG"}, "http://EXAMPLE.org/", true},
      {{"\xC3\xA4.example"}, "http://\xC3\x84.example/", false},  // rules are matched as written, hosts in ASCII
      {{"xn--4ca.example"}, "http://\xC3\x84.example/", true},
      {{"127.0.0.1"}, "http://0x7f.0.0.1:8080/", true},
      {{"[::1]"}, "http://[0:0::1]:8080/", true},
      {{"[::1]:8080"}, "http://[::1]:8080/", true},
      {{"[::1]:8080"}, "http://[::1]:8081/", false},
      {{"other.org", "example.org"}, "http://example.org/", true},
      {{}, "http://example.org/", false},
  };
  for (const auto& c : cases) {
    const auto url = net::parse_url(c.url);
    // An address that does not parse must end the test here, since the next line dereferences it.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(address_allowed(c.rules, *url), c.allowed) << c.url << " with " << c.rules.front();
  }
}

TEST(HostRules, AnAddressInTextIsAllowedOnlyWhenSomethingWasGrantedAndItReads) {
  EXPECT_FALSE(url_allowed(std::nullopt, "http://example.org/"));
  EXPECT_FALSE(url_allowed(std::vector<std::string>{"example.org"}, "/relative"));
  // The rule's text occurs after the "@", but that is no host the address connects to, so the
  // answer is no.
  EXPECT_FALSE(url_allowed(std::vector<std::string>{"example.org"}, "mailto:a@example.org"));
  EXPECT_TRUE(url_allowed(std::vector<std::string>{"example.org"}, "https://example.org/a"));
  // Neither the rule's port nor its letter case takes part in naming a host.
  EXPECT_TRUE(rules_name_host({"a.org:80", "LocalHost:*"}, "localhost"));
  EXPECT_FALSE(rules_name_host({"*.localhost"}, "a.localhost"));
}

}  // namespace
}  // namespace morvik::extensions
