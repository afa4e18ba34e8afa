/*
 * Turns text into a normalised address with a state machine that walks the cleaned input byte by
 * byte, and writes such an address back as text. Schemes with a known default port are taken
 * apart; for any other, the cleaned text is kept as written. Hosts go through one function that
 * reads them as IPv6, IPv4 or a domain and gives a single spelling for each. A base address, when
 * given, fills in the parts a relative one leaves out. Input that cannot be read gives no value
 * rather than a partial result.
 */
#include "common/net/url.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "common/text/ascii.hpp"
#include "common/text/icu.hpp"

namespace morvik::net {
namespace {

// The percent-encode sets, each a superset of the one before; a byte outside ASCII printing
// characters is always encoded.
enum class Set { c0, fragment, query, special_query, path, userinfo };

// Tells whether a byte must be escaped in the given part of an address. special_query, path and
// userinfo build on query through the recursive calls, so a byte added to query changes all four.
// fragment is separate: it holds the backtick, which query leaves alone.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case Set::c0:
      return false;
    case Set::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::special_query:
      return in_set(c, Set::query) || c == '\'';
    case Set::path:
      return in_set(c, Set::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::userinfo:
      return in_set(c, Set::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Escapes already in the input pass through, since no set holds '%': "%41" stays "%41" and is not
// encoded twice.
void append_encoded(std::string& out, char c, Set set) {
  // A plain char may be signed, and a byte such as 0xC3 would then give a negative index into the
  // digits below. As unsigned it is written "%C3".
  const auto b = static_cast<unsigned char>(c);
  if (!in_set(b, set)) {
    out += c;
    return;
  }
  static constexpr char k_hex[] = "0123456789ABCDEF";
  out += '%';
  out += k_hex[b >> 4];
  out += k_hex[b & 15];
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. "%41" becomes 4 * 16 + 1 = 65, an 'A', while "%4" or
    // "%zz" is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
        text::hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 + text::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A scheme added to default_port is thereby also taken apart by parse_url.
bool is_special(std::string_view scheme) { return default_port(scheme).has_value(); }

// --- IPv4 ---------------------------------------------------------------------------------------

// One part of an IPv4 address in decimal, octal (a leading 0) or hexadecimal (0x); none when it is
// not a number. Values past 2^32 are kept at 2^32, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is not a number, which refuses addresses such as "1..2".
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // Hexadecimal is tested before octal because both start with 0. A lone "0" is too short for
  // either and is read as decimal, and "0x" with nothing after it counts as 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = text::hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Capping at each step keeps a long run of digits from overflowing: the largest product, 2^32
    // * 16 + 15, fits in 64 bits.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 32);
  }
  return value;
}

// Decides from the last label alone whether a host has to be an IPv4 address. One trailing dot is
// ignored, so "1.2.3.4." still counts.
bool ends_in_a_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    if (host.empty()) return false;
  }
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  // Tested apart from ipv4_number, which refuses "08" as octal. Such a label still counts as a
  // number, so the host is refused later instead of passing as a domain.
  if (std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    // Checked before a part is stored, so a fifth one is refused and the array is not overrun.
    if (count == 4) return std::nullopt;
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part's limit depends on the count: with three parts it has two bytes and must be
  // below 65536. With a single part the limit is 2^32, exactly the value at which ipv4_number
  // caps, so a capped number is refused. The loop has stored at least one part by now.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 255);
  }
  return out;
}

// --- IPv6 ---------------------------------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view input) {
  // Pieces fill from the left and start as zero. `index` is the next one to fill, and `compress`
  // remembers the position just after a "::" so that the gap can be widened at the end.
  std::array<std::uint16_t, 8> pieces{};
  std::size_t index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives a zero byte, which matches nothing tested for, so looking ahead
  // needs no bounds check.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" uses up one piece itself and so stands for at least one zero piece.
    compress = ++index;
  }
  while (p < input.size()) {
    if (index == 8) return std::nullopt;
    if (at(p) == ':') {
      // With two gaps it would be unclear how many zeros each one holds.
      if (compress) return std::nullopt;
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < input.size() && text::hex_digit_value(input[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(text::hex_digit_value(input[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were the first decimal number of an IPv4 tail, so they
      // are read again. The tail fills two pieces, which is why it cannot start past index 6.
      p -= length;
      if (index > 6) return std::nullopt;
      int seen = 0;
      while (p < input.size()) {
        int part = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int digit = at(p) - '0';
          if (part == -1) {
            part = digit;
          } else if (part == 0) {
            // A digit after a leading 0 is refused, so "01" is not accepted in the tail.
            return std::nullopt;
          } else {
            part = part * 10 + digit;
          }
          if (part > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192.168 gives 192 * 256 + 168 = 49320, which is
        // c0a8.
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end announces a piece that does not come; "1::" gets past this
      // because a second colon follows.
      if (p >= input.size()) return std::nullopt;
    } else if (p < input.size()) {
      return std::nullopt;
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after the gap to the right end, last one first, and zeros take
    // their places. For "::1" the 1 sits at index 1 with `compress` 1, so one swap puts it at
    // index 7.
    std::size_t swaps = index - *compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[index], pieces[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    // Without a gap, all eight pieces must have been written.
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // The strict comparison keeps the first of two equal runs, and starting from a length of 1
    // leaves a lone zero piece alone. With no such run `best` stays 8, an index the writing loop
    // does not reach.
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The piece before the run has already written its own colon, so one more completes the
      // "::"; at the very start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (pieces[i] >> shift) & 15;
      // Leading zeros are dropped except for the last digit, so a zero piece is still written as
      // "0".
      if (d == 0 && leading && shift != 0) continue;
      leading = false;
      out += k_hex[d];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- domains ------------------------------------------------------------------------------------

bool forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Opened once, when a name first needs it, and shared from then on. A failed open is remembered as
// null, and each name that needs it is then refused.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = text::libicu().idna_open_uts46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return std::unique_ptr<UIDNA, void (*)(UIDNA*)>(U_SUCCESS(status) ? made : nullptr, text::libicu().idna_close);
  }();
  return idna.get();
}

// A name's ASCII form through UTS #46, not strict: the hyphen rules and the DNS length rules do
// not apply.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const bool plain =
      std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) {
    std::string lower = text::ascii_lower(domain);
    // A label that is already encoded has to go through ICU to be checked, even though it is plain
    // ASCII. Other ASCII names need lower case and nothing more.
    bool ace = lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos;
    if (!ace) return lower;
  }
  const UIDNA* idna = uts46();
  // The bound also keeps the sizes below well within the 32-bit lengths ICU takes.
  if (!idna || domain.size() > 0x10000) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = text::libicu().idna_name_to_ascii_utf8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                          out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // When the result does not fit, ICU reports the length it needs, and a second call gets exactly
  // that much room. The status must be cleared first, because ICU functions do nothing when handed
  // a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = text::libicu().idna_name_to_ascii_utf8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  constexpr std::uint32_t k_ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Faults in the name itself are reported here while the status still says success, so both have
  // to be tested.
  if ((info.errors & ~k_ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  // A name can map to nothing, such as a lone soft hyphen.
  if (out.empty()) return std::nullopt;
  return out;
}

// Gives the one spelling under which a host is kept. Escapes are decoded before the mapping to
// ASCII, so "%65xample.com" and "EXAMPLE.com" both become "example.com".
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  // Has to follow decoding: "a%2Fb" becomes "a/b" and is refused here, and so is "a%2541", which
  // still holds a '%' after one round of decoding.
  if (std::any_of(ascii->begin(), ascii->end(),
                  [](char c) { return forbidden_domain_byte(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // There is no falling back to a domain: "a.1" ends in a number, fails as IPv4 and gives no
  // value.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// --- paths --------------------------------------------------------------------------------------

bool equals_nocase(std::string_view a, std::string_view b) {
  // Lowers the first text but not the second, which must therefore be passed in lower case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Escaped dots count as dots, so "%2E" cannot carry a dot segment past the path reader.
bool single_dot(std::string_view s) { return s == "." || equals_nocase(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || equals_nocase(s, ".%2e") || equals_nocase(s, "%2e.") || equals_nocase(s, "%2e%2e");
}

// A relative address keeps its base's user, host and port.
void take_authority(Url& url, const Url& base) {
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.port = base.port;
}

// Drops the last segment with its slash: "/a/b" becomes "/a", then "", and an empty path stays
// empty. Climbing with ".." therefore stops at the root.
void shorten(std::string& path) {
  const auto slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

// --- the reader ---------------------------------------------------------------------------------

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  special_authority_slashes,
  special_authority_ignore_slashes,
  relative,
  relative_slash,
  authority,
  host,
  port,
  path_start,
  path,
  query,
  fragment,
};

// The input without leading and trailing C0 controls and spaces, and without tabs and line breaks.
std::string cleaned(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  // Tabs and line breaks go from the middle as well, so a scheme or host broken over two lines is
  // joined again.
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Bytes are read as 0 to 255, so -1 cannot be mistaken for one.
constexpr int k_end = -1;

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::href() const {
  if (scheme_only) return written;
  std::string out;
  out.reserve(scheme.size() + host.size() + path.size() + 16 + (query ? query->size() : 0));
  out += scheme;
  out += "://";
  // A password without a user is still written, as ":p@".
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) {
      out += ':';
      out += password;
    }
    out += '@';
  }
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  // An address that was not taken apart has no host or path to lend, so it counts as no base and
  // relative input is then refused.
  if (base && (base->scheme_only || !is_special(base->scheme))) base = nullptr;
  const std::string input = cleaned(raw);
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  const auto char_at = [&](std::ptrdiff_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : k_end;
  };
  const auto remaining_starts_with = [&](std::ptrdiff_t i, char c) { return i + 1 < n && input[i + 1] == c; };

  // Runs one step past the last byte so that each state can also act on the end. A state that
  // steps `p` back hands the same byte, or the end, to the next state. The index is signed because
  // a restart sets it to -1.
  for (std::ptrdiff_t p = 0; p <= n; ++p) {
    const int c = char_at(p);
    switch (state) {
      case State::scheme_start:
        if (c != k_end && is_alpha(static_cast<char>(c))) {
          buffer += static_cast<char>(c | 0x20);
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (c != k_end &&
            (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer += static_cast<char>(is_alpha(static_cast<char>(c)) ? (c | 0x20) : c);
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (!is_special(url.scheme)) {
            // Reading stops here: for "mailto:x" the scheme and the cleaned text are all that is
            // filled in.
            url.scheme_only = true;
            url.written = input;
            return url;
          }
          // With the base's own scheme, "http:b" is relative to the base. With another scheme or
          // no base, what follows the colon is read as a host, even without slashes.
          if (base && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else {
            state = State::special_authority_slashes;
          }
        } else {
          // What looked like a scheme was not one: in "a/b" the slash ends the attempt. Reading
          // starts again, and the loop's own step brings `p` back to 0.
          buffer.clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        if (!base) return std::nullopt;
        state = State::relative;
        --p;
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::relative:
        // The base is not null here: no_scheme has checked it, and the other way in is taken when
        // a base with the same scheme exists.
        url.scheme = base->scheme;
        if (c == '/' || c == '\\') {
          state = State::relative_slash;
        } else {
          take_authority(url, *base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          } else if (c != k_end) {
            url.query.reset();
            shorten(url.path);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        // A second slash starts a new host, as in "//other/x"; otherwise just the path is
        // replaced.
        if (c == '/' || c == '\\') {
          state = State::special_authority_ignore_slashes;
        } else {
          take_authority(url, *base);
          state = State::path;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the user part, so it is put back in escaped
          // form: "a@b@h" gives the user "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (const char b : buffer) {
            // The first colon splits user from password. Later ones are part of the password and
            // are escaped, so "u:p:q@" gives "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, Set::userinfo);
          }
          buffer.clear();
        } else if (c == k_end || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == k_end || c == '/' || c == '?' || c == '#' || c == '\\') {
          --p;
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::port:
        if (c != k_end && is_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == k_end || c == '/' || c == '?' || c == '#' || c == '\\') {
          // A colon with no digits after it counts as no port.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the value stays at or below 655359 and cannot
              // overflow.
              if (port > 65535) return std::nullopt;
            }
            if (port == default_port(url.scheme)) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::path_start:
        state = State::path;
        if (c != '/' && c != '\\') --p;
        break;

      case State::path:
        if (c == k_end || c == '/' || c == '\\' || c == '?' || c == '#') {
          const bool slash = c == '/' || c == '\\';
          // The buffer holds one segment without its slash. For "/a/../b" the path goes from "/a"
          // to empty and then to "/b".
          if (double_dot(buffer)) {
            shorten(url.path);
            // A dot segment at the end names a directory, so the slash stays: "/a/b/.." becomes
            // "/a/".
            if (!slash) url.path += '/';
          } else if (single_dot(buffer)) {
            if (!slash) url.path += '/';
          } else {
            url.path += '/';
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          append_encoded(buffer, static_cast<char>(c), Set::path);
        }
        break;

      case State::query:
        if (c == '#' || c == k_end) {
          // Each way into this state has set the query to an empty string first, so the
          // dereference holds.
          for (const char b : buffer) append_encoded(*url.query, b, Set::special_query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::fragment:
        // Nothing but the end closes a fragment, so a further '#' is kept as text. Each byte is
        // written at once, which leaves nothing to finish.
        if (c != k_end) append_encoded(*url.fragment, static_cast<char>(c), Set::fragment);
        break;
    }
  }
  return url;
}

}  // namespace morvik::net
