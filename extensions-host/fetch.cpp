/*
 * Runs an HTTP request through libcurl on a thread of its own and follows redirects itself.
 * fetch_url starts and joins the thread, fetch_request goes from hop to hop, and ask_once makes
 * one request, with a Hop shared between it and the two libcurl callbacks. Redirects are followed
 * here so that each target is held to the host rules before it is asked. When a request carries
 * such rules, its host name is looked up first and libcurl is tied to the addresses that passed.
 */
#include "extensions-host/fetch.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "common/net/libcurl.hpp"
#include "common/net/url.hpp"
#include "common/text/ascii.hpp"
#include "extensions-model/host_rules.hpp"

namespace morvik::extensions {
namespace {

using Fetched = std::expected<FetchAnswer, HostError>;

// The characters HTTP allows in a method or header name. The ranges are spelled out so that the
// locale has no say in what counts as a letter.
bool token_character(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The test for empty text is needed because all_of is true for an empty range.
bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), token_character); }

// A header value HTTP can carry: no control character but tab, no DEL.
bool carriable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    // char may be signed, and bytes from 0x80 up would then compare as negative and be refused. As
    // unsigned they pass, so a value in UTF-8 can be sent.
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7f);
  });
}

// Stricter than the check for sending: bytes from 0x80 up fail here as well. It is used on the
// headers of an answer.
bool printable_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b < 0x7f);
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The line end goes too, because libcurl hands over header lines with their line break still on.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// What one hop gathers while libcurl runs it.
struct Hop {
  FetchAnswer answer;
  // The most bytes the body may have.
  std::uint64_t limit = 0;
  // Set once the head of a final answer has ended. It separates "could not be reached" from
  // "stopped partway" when the transfer fails.
  bool head_done = false;
  // Tells an oversized body from other failures, since libcurl reports both that and a real write
  // failure with the same code.
  bool over_limit = false;
  // Marks a 3xx answer, whose body is cut off on purpose, so that the resulting error code can be
  // taken as success.
  bool redirect = false;
};

// libcurl calls this once for each header line, the status line and the closing blank line
// included. The data has no ending zero, so the length must come from size times count. Returning
// that length tells libcurl to go on.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer too) starts the headers over.
    hop->answer.headers.clear();
    hop->head_done = false;
    const auto space = line.find(' ');
    // Makes sure that three digits follow the space. In "HTTP/2 200" the space is at 6, so the
    // line needs at least 10 characters, and the status is read from position 7.
    if (space != std::string_view::npos && line.size() >= space + 4) {
      hop->answer.status = static_cast<std::uint16_t>(std::atoi(std::string(line.substr(space + 1, 3)).c_str()));
    }
    return n;
  }
  if (trimmed(line).empty()) {
    // The blank line after an interim answer such as 100 does not end the head, because the real
    // status line is still to come.
    hop->head_done = hop->answer.status >= 200 || hop->answer.status == 0;
    // Holds for any 3xx, so an answer of that kind that is not followed further, such as one
    // without a Location, reaches the caller with an empty body.
    hop->redirect = hop->answer.status >= 300 && hop->answer.status <= 399;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view value = trimmed(line.substr(colon + 1));
  // Names are put in lower case so that the search for "location" finds them however the server
  // wrote them. A value that is not printable ASCII becomes empty, but the header stays listed.
  // Repeated headers stay separate entries in the order they came.
  hop->answer.headers.emplace_back(text::ascii_lower(line.substr(0, colon)),
                                   printable_ascii(value) ? std::string(value) : std::string());
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (hop->redirect) return 0;  // the body of a redirect is not read
  // Checked before the bytes are added, so the body does not grow past the limit: with 8 bytes
  // held and a limit of 10, a piece of 2 fits and a piece of 4 is refused. Returning 0 makes
  // libcurl end the transfer.
  if (hop->answer.body.size() + n > hop->limit) {
    hop->over_limit = true;
    return 0;
  }
  hop->answer.body.append(data, n);
  return n;
}

// `location` resolved against the address that answered, or as it stands when either does not
// read as an address. The host rules then judge it, and a scheme other than http or https is
// refused when it is asked.
std::string redirect_target(const std::string& base, const std::string& location) {
  const auto from = net::parse_url(base);
  if (!from) return location;
  // A relative location takes what it lacks from the base: "/b" keeps the scheme and host of the
  // address that answered.
  const auto target = net::parse_url(location, &*from);
  return target ? target->href() : location;
}

std::expected<std::vector<std::string>, std::string> system_resolve(const std::string& host) {
  addrinfo hints{};
  // Asks for both IPv4 and IPv6 addresses.
  hints.ai_family = AF_UNSPEC;
  // With one socket type named, an address is not listed again for each of the other types.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
    return std::unexpected("could not resolve " + host + ": " + ::gai_strerror(error));
  std::vector<std::string> out;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* where = a->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    // Leaves out addresses already in the list and keeps the order in which the resolver gave
    // them.
    if (::inet_ntop(a->ai_family, where, text.data(), text.size()) &&
        std::find(out.begin(), out.end(), text.data()) == out.end())
      out.emplace_back(text.data());
  }
  ::freeaddrinfo(found);
  return out;
}

// Whether an address is this computer's, or of a private or link-local network (or none at all).
bool local_address(const std::string& address) {
  std::array<unsigned char, 16> b{};
  if (::inet_pton(AF_INET, address.c_str(), b.data()) == 1) {
    // The mask covers second bytes 16 to 31 of the 172 range: 31 & 0xf0 is 16 and matches, 32 &
    // 0xf0 is 32 and does not.
    return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  // Text that is neither an IPv4 nor an IPv6 address counts as local, so what cannot be read is
  // held back unless the rules name it.
  if (::inet_pton(AF_INET6, address.c_str(), b.data()) != 1) return true;
  // The first 12 bytes of an IPv6 address that carries an IPv4 one. Such an address is judged by
  // its last four bytes, as otherwise a loopback address written this way would look public. The
  // call to itself goes one level deep, since the text it passes is plain IPv4.
  static constexpr std::array<unsigned char, 12> k_mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(k_mapped.begin(), k_mapped.end(), b.begin())) {
    std::array<char, INET_ADDRSTRLEN> v4{};
    return !::inet_ntop(AF_INET, b.data() + 12, v4.data(), v4.size()) || local_address(v4.data());
  }
  const bool zero_until_last = std::all_of(b.begin(), b.end() - 1, [](unsigned char x) { return x == 0; });
  if (zero_until_last && b[15] <= 1) return true;  // :: and ::1
  // The unique local range (first byte 0xfc or 0xfd) and the link-local one (0xfe, then 0x80 to
  // 0xbf). For example, 0xfd & 0xfe is 0xfc, and 0xbf & 0xc0 is 0x80.
  return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

// Where a request held to host rules may connect: none for an address written into the address
// itself (the rules passed it as written), else the addresses its name leads to that are public
// or named by the rules, as a libcurl resolve entry. The refusal when none is left.
std::expected<std::optional<std::string>, std::string> checked_addresses(const std::vector<std::string>& rules,
                                                                         const std::string& url,
                                                                         const FetchOptions& options) {
  const auto parsed = net::parse_url(url);
  if (!parsed || parsed->host.empty()) return std::unexpected("the address has no host");
  const std::string& host = parsed->host;
  // A bracket opens an IPv6 address, and digits and dots alone make an IPv4 one. Reading the first
  // character relies on the check for an empty host above.
  const bool literal = host.front() == '[' ||
                       std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  // Without an entry libcurl finds the address itself. A localhost that the rules do not name goes
  // on to the lookup, where its loopback addresses are dropped unless the rules name those.
  if (literal || (host == "localhost" && rules_name_host(rules, host))) return std::nullopt;
  auto found = options.resolve ? options.resolve(host) : system_resolve(host);
  if (!found) return std::unexpected(found.error());
  std::string entry;
  for (const auto& address : *found) {
    // IPv6 addresses are put in brackets, both for comparing them with the rules and for the entry
    // given to libcurl.
    const bool v6 = address.find(':') != std::string::npos;
    const std::string written = v6 ? "[" + address + "]" : address;
    // Drops the single address and not the whole name: with one public and one private address the
    // public one is still used. The request is refused when none remains.
    if (local_address(address) && !rules_name_host(rules, written)) continue;
    entry += (entry.empty() ? "" : ",") + written;
  }
  if (entry.empty())
    return std::unexpected(host + " leads to this computer or a private network, which the grant does not name");
  // libcurl's form is host:port:address,address. The port has to be the one the address uses,
  // since an entry counts for its own host and port only. Because of it libcurl connects to the
  // addresses checked here and does not look the name up a second time, when the answer might
  // differ.
  return host + ":" + std::to_string(parsed->port_or_default().value_or(0)) + ":" + entry;
}

Fetched ask_once(const FetchRequest& request, const std::string& url, const FetchOptions& options) {
  const net::LibCurl& lib = net::libcurl();
  const auto unreachable = [&](const std::string& why) {
    return std::unexpected(HostError{ErrorCause::failed, url + " could not be reached: " + why});
  };
  std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) return std::unexpected(HostError{ErrorCause::failed, "the HTTP client could not be made"});
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, lib.slist_free_all);
  const auto add_header = [&](const std::string& line) {
    // On failure libcurl returns null and leaves the old list as it was, so the old pointer is
    // given up only after success. On success the returned list contains the old one, and freeing
    // both would free it twice.
    curl_slist* grown = lib.slist_append(headers.get(), line.c_str());
    if (!grown) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    // Refused here, so that nothing is sent: libcurl would pass a line feed on as a second header,
    // and a Host header would point a connection made to a checked host at another site.
    if (!is_token(name)) return unreachable("`" + name + "` is not a header name");
    if (text::ascii_lower(name) == "host") return unreachable("the Host header is the address's own and is not sent");
    if (!carriable(value)) return unreachable("the value of the header `" + name + "` holds a control character");
    // libcurl takes "name;" as a header to send with an empty value, whereas "name:" would mean
    // leaving the header out.
    if (!add_header(value.empty() ? name + ";" : name + ": " + value)) return unreachable("out of memory");
  }
  // An empty Expect header stops libcurl from adding "Expect: 100-continue" to larger bodies and
  // then waiting for the server's go-ahead.
  if (!add_header("Expect:")) return unreachable("out of memory");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> pinned(nullptr, lib.slist_free_all);
  // A request without host rules skips the address check, and libcurl looks up the name itself.
  if (request.hosts) {
    auto addresses = checked_addresses(*request.hosts, url, options);
    if (!addresses) return unreachable(addresses.error());
    if (*addresses) {
      pinned.reset(lib.slist_append(nullptr, (*addresses)->c_str()));
      if (!pinned) return unreachable("out of memory");
    }
  }

  Hop hop;
  // The callbacks write to this local through a pointer, which is valid because easy_perform
  // returns only when the transfer is over.
  hop.limit = request.size_limit;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Following is left to fetch_request, which sees the 3xx answer and judges its target first.
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) lib.easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  // HEAD needs its own option: given merely as a custom method name, it would leave libcurl
  // waiting for a body that does not come.
  if (request.method == "HEAD") {
    lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The size has to be set before the copy is made. Without it libcurl would measure the body up
    // to its first zero byte and cut off binary data.
    lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    lib.easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
  }
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (pinned) lib.easy_setopt(c, CURLOPT_RESOLVE, pinned.get());
  // The time limit is for this one hop; the next redirect starts with a new handle and the full
  // time again.
  lib.easy_setopt(c, CURLOPT_TIMEOUT_MS,
                  static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(request.time_limit).count()));
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(c, CURLOPT_HEADERDATA, &hop);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &hop);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = lib.easy_perform(c);
  // The error buffer says more about the case at hand, but it can stay empty, and then the general
  // text for the code is used.
  const std::string why = error[0] ? error : lib.easy_strerror(code);
  // Tested before the code, which for a body that was cut off is the same write error that a
  // redirect can cause.
  if (hop.over_limit)
    return std::unexpected(HostError{
        ErrorCause::too_large, url + " sent more than the " + std::to_string(request.size_limit) + " bytes allowed."});
  if (code == CURLE_OK || (hop.redirect && code == CURLE_WRITE_ERROR)) {
    if (hop.redirect) hop.answer.body.clear();
    return std::move(hop.answer);
  }
  // Before the head is complete a timeout gets its own cause. After that it falls under "stopped
  // partway", as any other break in the body does.
  if (!hop.head_done) {
    if (code == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(HostError{ErrorCause::timed_out, url + " did not answer in time."});
    return unreachable(why);
  }
  return std::unexpected(HostError{ErrorCause::failed, url + " stopped partway: " + why});
}

Fetched fetch_request(const FetchRequest& request, const FetchOptions& options) {
  std::string url = request.url;
  // Counts the requests made, beginning with the first.
  for (int made = 1;; ++made) {
    if (!is_token(request.method))
      return std::unexpected(HostError{ErrorCause::refused, request.method + " is not a way to ask for something."});
    auto answer = ask_once(request, url, options);
    if (!answer || answer->status < 300 || answer->status > 399) return answer;
    const auto location = std::find_if(answer->headers.begin(), answer->headers.end(),
                                       [](const auto& h) { return h.first == "location"; });
    if (location == answer->headers.end()) return answer;
    std::string target = redirect_target(url, location->second);
    // A target that the rules refuse is not an error: the caller gets the 3xx answer itself, with
    // its Location header to read.
    if (!url_allowed(request.hosts, target)) return answer;
    // The target is the address from here on: the refusal names where it would have gone next.
    url = std::move(target);
    // With a limit of 3, the third request is still made, and a redirect in its answer that would
    // have been followed ends in this refusal.
    if (made >= k_redirect_limit) return std::unexpected(HostError{ErrorCause::refused, url + " kept redirecting."});
  }
}

}  // namespace

// Blocks until the fetch is over. The thread may use the caller's request and options by reference
// because it is joined before they go away.
std::expected<FetchAnswer, HostError> fetch_url(FetchRequest request, const FetchOptions& options) {
  std::optional<Fetched> result;
  bool broke = false;
  try {
    std::thread fetch([&] {
      // An exception that left the thread's function would end the whole process, so it is caught
      // here and passed on as a flag.
      try {
        result = fetch_request(request, options);
      } catch (...) {
        broke = true;
      }
    });
    fetch.join();
  } catch (const std::system_error& e) {
    return std::unexpected(
        HostError{ErrorCause::failed, std::string("the IDE could not make a place to fetch from: ") + e.what()});
  }
  // Both variables are written by the thread and read after the join, so they need no lock.
  if (broke || !result) return std::unexpected(HostError{ErrorCause::failed, "the IDE's fetch stopped unexpectedly."});
  return std::move(*result);
}

}  // namespace morvik::extensions
