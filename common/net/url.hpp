#pragma once
// Web addresses read as browsers read them: the special schemes http, https, ws, wss and ftp in
// full (backslashes as slashes, dot segments, percent-encoding, hosts through IDNA, the IPv4 number
// forms, IPv6 with compression, default ports dropped), every other scheme by its name alone. The
// written form (`href`) is what a browser would show for the address. Pure, safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::net {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::string host;                   // written form: a lower-case ASCII name, dotted IPv4, or [IPv6]; empty when none
  std::optional<std::uint16_t> port;  // none when not written or the scheme's default
  std::string path;                   // "/" and the segments joined by "/"
  std::optional<std::string> query;   // without the '?'
  std::optional<std::string> fragment;
  // Set for a scheme read by its name alone (file: and the non-special schemes): only `scheme`
  // and `href` are filled, `href` being the address as given, cleaned of tabs and line breaks.
  bool scheme_only = false;

  // The written form.
  std::string href() const;
  // The written port, else the scheme's default (80 for http and ws, 443 for https and wss, 21 for
  // ftp); none for other schemes.
  std::optional<std::uint16_t> port_or_default() const;

  std::string written;  // the written form of a `scheme_only` address
};

// Reads `input` as an absolute address, or as one relative to `base` when a base is given. None
// when it does not parse.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme, none for any other.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace morvik::net
