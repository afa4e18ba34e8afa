#include "common/net/url.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "testsupport/testsupport.hpp"

namespace morvik::net {
namespace {

struct Case {
  std::string_view input;
  std::string_view href;  // empty: refused
};

std::string written(std::string_view input, const Url* base = nullptr) {
  const auto url = parse_url(input, base);
  return url ? url->href() : std::string();
}

TEST(Url, SpecialAddressesAreWrittenAsBrowsersWriteThem) {
  const Case cases[] = {
      // scheme, letter case, slashes
      {"HTTP://Example.COM", "http://example.com/"},
      {"  http://a.b/c \t\n", "http://a.b/c"},
      {"http://a\t.b\n/c\r", "http://a.b/c"},
      {"http:\\\\a\\b\\c", "http://a/b/c"},
      {"http:/a/b", "http://a/b"},
      {"http:a", "http://a/"},
      {"https:////a///b", "https://a///b"},
      // ports
      {"http://a:80/", "http://a/"},
      {"https://a:443", "https://a/"},
      {"https://a:80", "https://a:80/"},
      {"http://a:0080/", "http://a/"},
      {"http://a:/", "http://a/"},
      {"http://a:65535/", "http://a:65535/"},
      {"http://a:65536/", ""},
      {"http://a:8x/", ""},
      {"ftp://a:21/x", "ftp://a/x"},
      {"ws://a:80/", "ws://a/"},
      // userinfo
      {"http://u:p@a/", "http://u:p@a/"},
      {"http://:@a/", "http://a/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://u^|[]:p;=@a/", "http://u%5E%7C%5B%5D:p%3B%3D@a/"},
      {"http://u:p:q@a/", "http://u:p%3Aq@a/"},
      {"http://@/", ""},
      {"http://u@/", ""},
      // hosts
      {"http://", ""},
      {"http:///x", "http://x/"},
      {"http://:80/", ""},
      {"http://a b/", ""},
      {"http://a<b/", ""},
      {"http://a%20b/", ""},
      {"http://ab%/", ""},
      {"http://a%41/", "http://aa/"},
      {"http://a..b/", "http://a..b/"},
      {"http://./", "http://./"},
      {"http://-a-/", "http://-a-/"},
      {"http://a_b/", "http://a_b/"},
      {"http://xn--a/", ""},
      {"http://\xC3\x84.com:80/", "http://xn--4ca.com/"},
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},
      {"http://%EF%BB%BFa/", "http://a/"},
      {"http://\xE2\x80\x8D.com/", ""},
      {"http://\xEF\xBC\xA1\xEF\xBC\xA2/", "http://ab/"},
      {"https://2\xD9\x84/", ""},  // a right-to-left label beginning with a digit
      {"http://xn--x-.y/", ""},    // Punycode for ASCII alone
      {"http://a.xn----/", ""},
      // IPv4 forms
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://4294967296/", ""},
      {"http://0x100000000/", ""},
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://a.b.c.09/", ""},
      {"http://1.2.3.0x/", "http://1.2.3.0/"},
      {"http://0..0/", ""},
      {"http://1.2.3.a/", "http://1.2.3.a/"},
      // IPv6 forms
      {"http://[::1]/", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]/"},
      {"http://[::1.2.3.4]/", "http://[::102:304]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
      {"http://[::1.2.3.]/", ""},
      {"http://[::01.2.3.4]/", ""},
      {"http://[1:2:3:4:5:6:7:8:9]/", ""},
      {"http://[1::2::3]/", ""},
      {"http://[:1]/", ""},
      {"http://[1:]/", ""},
      {"http://[::1/", ""},
      {"http://[12345::]/", ""},
      // paths and dot segments
      {"http://a/b/./c/../d", "http://a/b/d"},
      {"http://a/%2e%2E/b/./c/..", "http://a/b/"},
      {"http://a/b/.%2e/c", "http://a/c"},
      {"http://a/../../x", "http://a/x"},
      {"http://a/b/.", "http://a/b/"},
      {"http://a/b/..?q", "http://a/?q"},
      {"http://a/..b/.c", "http://a/..b/.c"},
      {"http://a/b/.Z/c/..#x", "http://a/b/.Z/#x"},
      // percent-encoding sets
      {"http://a/^`{}| \"<>", "http://a/^%60%7B%7D|%20%22%3C%3E"},
      {"http://a/?^`{}|' \"<>", "http://a/?^`{}|%27%20%22%3C%3E"},
      {"http://a/#^`{}|<> \"", "http://a/#^%60{}|%3C%3E%20%22"},
      {"http://a/\xC3\xA9?\xC3\xA9#\xC3\xA9", "http://a/%C3%A9?%C3%A9#%C3%A9"},
      {"http://a/%zz%41", "http://a/%zz%41"},
      {"http://a/b?c#d#e", "http://a/b?c#d#e"},
      {"http://a?", "http://a/?"},
      {"http://a#", "http://a/#"},
      // no scheme, no base
      {"//a/b", ""},
      {"a/b", ""},
      {"", ""},
      {"1http://a/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.input), c.href) << c.input;
}

TEST(Url, RelativeAddressesResolveAgainstTheirBase) {
  const auto base = parse_url("https://u:p@example.org:8443/a/b/c?q=1#f");
  ASSERT_TRUE(base);
  const Case cases[] = {
      {"", "https://u:p@example.org:8443/a/b/c?q=1"},
      {"d", "https://u:p@example.org:8443/a/b/d"},
      {"../d", "https://u:p@example.org:8443/a/d"},
      {"../../../../d", "https://u:p@example.org:8443/d"},
      {"/d?x", "https://u:p@example.org:8443/d?x"},
      {"\\d", "https://u:p@example.org:8443/d"},
      {"?x", "https://u:p@example.org:8443/a/b/c?x"},
      {"#g", "https://u:p@example.org:8443/a/b/c?q=1#g"},
      {"//other/x", "https://other/x"},
      {"\\\\other", "https://other/"},
      {"https:d", "https://u:p@example.org:8443/a/b/d"},
      {"http:d", "http://d/"},
      {"http://x:8443", "http://x:8443/"},
      {".", "https://u:p@example.org:8443/a/b/"},
      {"//", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.input, &*base), c.href) << c.input;
}

TEST(Url, OtherSchemesAreKnownByTheirNameAlone) {
  for (const auto& [input, scheme] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"FTP://a/", "ftp"},
                                                                            {"ftps://a/", "ftps"},
                                                                            {"file:///etc/passwd", "file"},
                                                                            {"mailto:x@y", "mailto"},
                                                                            {"Data:text/plain,x", "data"},
                                                                            {"h+t.t-p:x", "h+t.t-p"}}) {
    const auto url = parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->scheme, scheme);
    EXPECT_EQ(url->scheme_only, scheme != "ftp") << input;
  }
  const auto base = parse_url("http://a/b");
  const auto other = parse_url("javascript:alert(1)", &*base);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->scheme, "javascript");
  EXPECT_EQ(other->host, "");
}

TEST(Url, PortsDefaultByScheme) {
  struct PortCase {
    std::string_view input;
    std::optional<std::uint16_t> written, effective;
  };
  for (const auto& c : std::initializer_list<PortCase>{{"http://a/", {}, 80},
                                                       {"https://a/", {}, 443},
                                                       {"http://a:443/", 443, 443},
                                                       {"https://a:0/", 0, 0},
                                                       {"wss://a/", {}, 443},
                                                       {"mailto:a", {}, {}}}) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->port, c.written) << c.input;
    EXPECT_EQ(url->port_or_default(), c.effective) << c.input;
  }
}

// The hard cases and random mutations of them, read by Node's URL and by ours: both refuse, or both
// give the same written form, host and port. Node reads every scheme; ours reads the special ones.
TEST(Url, AgreesWithNode) {
  if (morvik::testing::sh("command -v node").status != 0) GTEST_SKIP() << "node is not installed here";
  std::vector<std::string> inputs = {"http://example.com/",
                                     "https://user:pass@EXAMPLE.com:8080/p/a/t/h?query=string#hash",
                                     "http://[::1]:65535/",
                                     "http://[2001:db8::ff00:42:8329]/",
                                     "http://[::ffff:1.2.3.4]/",
                                     "http://0x7f.0.0.1/",
                                     "http://017700000001/",
                                     "http://127.1/",
                                     "http://1.2.3.4.5/",
                                     "http://a.b.c.d.09/",
                                     "http://\xC3\x84.com/",
                                     "http://fa\xC3\x9F.de/",
                                     "http://\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82\xE0\xA4\xA6\xE0\xA5\x80.in/",
                                     "http://xn--nxasmq6b.com/",
                                     "http://a.xn--/",
                                     "http://a/b/./c/../../d/%2E%2e/e",
                                     "http:\\\\a\\b/c\\d",
                                     "http:/a",
                                     "http:a/b",
                                     "https:////a/b",
                                     "http://a:0/",
                                     "http://a:00080/",
                                     "http://u@p@q@h/",
                                     "http://:@h/",
                                     "http://a/?'\"<>` #'\"<>`",
                                     "http://a/%41%zz%/",
                                     "http://%30x7f.1/",
                                     "http://a%2Eb/",
                                     "http://[1:2:3:4:5:6:1.2.3.4]/",
                                     "http://[0:0:1:0:0:1:0:0]/",
                                     "ws://a:80/",
                                     "wss://a:443/x",
                                     "ftp://u:p@a:21/x",
                                     "HTTP://A.B/C",
                                     "http://a\t\n.b/",
                                     "http://\xEF\xBC\x8E/",
                                     "http://a\xE3\x80\x82"
                                     "b/",
                                     "http://1.2.3.4\xEF\xBC\x8E/",
                                     "http://\xF0\x9F\x98\x80.x/",
                                     "http://a..b../",
                                     "http://-x-.y/",
                                     "http://a/\xF0\x9F\x98\x80?\xF0\x9F\x98\x80",
                                     "http://a:8080:1/",
                                     "http://a]/",
                                     "http://[a]/",
                                     "http://a^b/",
                                     "http://a|b/",
                                     "http://a%7Cb/",
                                     "http://a%C3%A4/",
                                     "http://%E2%80%8D/",
                                     "http://\xC2\xAD/",
                                     "http://a\xC2\xAD"
                                     "b/"};
  const std::vector<std::string> pieces = {"/",   "\\",  ":",   "@",  "?", "#",  ".",        "..",
                                           "%",   "%2e", "%41", "[",  "]", "0x", "0",        "9",
                                           "255", " ",   "\t",  "a",  "Z", "-",  "\xC3\xA4", "\xE3\x80\x82",
                                           "::",  "1.2", "'",   "\"", "<", "^",  "|",        "\xE2\x80\x8C"};
  // Where Node's reader departs from the standard, ours keeps to it and the corpus steers clear:
  // right-to-left names are read but not mutated, since Node leaves out the bidi rule (such a
  // label must not begin with a digit, among others); no "xn--" is made up, since Node takes a
  // Punycode label that decodes to nothing or to ASCII alone. The standard's answers for both
  // are in the table of hard cases.
  inputs.push_back("https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.a/");
  std::mt19937 random(6107);
  const std::size_t hard = inputs.size() - 1;
  for (int i = 0; i < 3000; ++i) {
    std::string s = inputs[random() % hard];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = random() % (s.size() + 1);
      // Cut only between characters, so every input stays UTF-8.
      const auto boundary = [&](std::size_t p) {
        while (p < s.size() && (static_cast<unsigned char>(s[p]) & 0xc0) == 0x80) ++p;
        return p;
      };
      const std::size_t from = boundary(at);
      switch (random() % 3) {
        case 0:
          s.insert(from, pieces[random() % pieces.size()]);
          break;
        case 1:
          s.erase(from, boundary(std::min(s.size(), from + 1 + random() % 3)) - from);
          break;
        default:
          s.replace(from, boundary(std::min(s.size(), from + 1)) - from, pieces[random() % pieces.size()]);
      }
    }
    inputs.push_back(s);
  }
  const std::string base_text = "https://u:p@example.org:8443/a/b/c?q#f";
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "in.json", nlohmann::json{{"base", base_text}, {"inputs", inputs}}.dump());
  morvik::testing::write_file(dir / "read.js", R"(
const fs = require('fs');
const { base, inputs } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const read = (s, b) => {
  try { const u = new URL(s, b); return [u.protocol, u.href, u.hostname, u.port]; } catch { return null; }
};
fs.writeFileSync(process.argv[3], JSON.stringify(inputs.map(s => [read(s), read(s, base)])));
)");
  morvik::testing::sh_ok("node read.js in.json out.json", dir.path());
  const auto answers = nlohmann::json::parse(morvik::testing::read_file(dir / "out.json"));
  const auto base = parse_url(base_text);
  ASSERT_TRUE(base);
  int disagreements = 0;
  for (std::size_t i = 0; i < inputs.size() && disagreements < 20; ++i) {
    for (int relative = 0; relative < 2; ++relative) {
      const auto& node = answers.at(i).at(relative);
      const auto ours = parse_url(inputs[i], relative ? &*base : nullptr);
      const std::string label = (relative ? "against the base: " : "") + nlohmann::json(inputs[i]).dump();
      if (ours && ours->scheme_only) {
        // A scheme read by its name alone: Node must know that scheme too, or refuse the address.
        if (!node.is_null()) {
          EXPECT_EQ(node.at(0).get<std::string>(), ours->scheme + ":") << label;
        }
        continue;
      }
      const bool agreed = node.is_null() ? !ours
                                         : ours && node.at(1) == ours->href() && node.at(2) == ours->host &&
                                               node.at(3) == (ours->port ? std::to_string(*ours->port) : std::string());
      if (!agreed) {
        ++disagreements;
        ADD_FAILURE() << label << "\n  node: " << node.dump()
                      << "\n  ours: " << (ours ? ours->href() + " host " + ours->host : std::string("refused"));
      }
    }
  }
}

}  // namespace
}  // namespace morvik::net
