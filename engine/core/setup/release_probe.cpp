/*
 * Asks a release service for the newest release of an owner/name repository and turns each outcome
 * into a ReleaseProbe with a state word. The slug is checked first, then the transport's
 * readiness, and only then is a reply read. The latest-release address comes first; a 404 there
 * leads to a second request for the release list. Both replies pass through the same refusal check
 * before other failures are read as "offline" or not found, so a rate limit is not reported as a
 * lost connection. The current time is passed in and used just for judging a Retry-After date.
 */
#include "engine/core/setup/release_probe.hpp"

#include <array>
#include <charconv>
#include <chrono>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/timestamp.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/setup/kit_readings.hpp"

namespace morvik::engine {
namespace {

// The range of instants JavaScript's toISOString can write, in milliseconds either side of 1970.
constexpr std::int64_t k_iso_range_ms = 8'640'000'000'000'000;

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Empty text is not a number here; without that test all_of would accept it.
bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Folds ASCII letters only, which is enough for HTTP header names, whose case carries no meaning.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

// The first match wins. The pointer looks into `reply` and is valid only as long as it is.
const std::string* header(const ReleaseReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers)
    if (same_name(key, name)) return &value;
  return nullptr;
}

// from_chars accepts a minus sign but not a plus, so a leading plus is dropped first. Trailing
// characters, empty text and values beyond 64 bits all give nothing.
std::optional<std::int64_t> read_i64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// An HTTP date such as "Sun, 06 Nov 1994 08:49:37 GMT" as milliseconds since 1970; no field is
// range-checked.
std::optional<std::int64_t> http_date_ms(std::string_view text) {
  // The example splits into six words. The weekday in f[0] is not looked at, and the zone has to
  // be exactly GMT.
  const std::vector<std::string> f = white_space_words(text);
  if (f.size() != 6 || f[5] != "GMT") return std::nullopt;
  constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto month = std::ranges::find(months, f[2]);
  const auto day = read_i64(f[1]), year = read_i64(f[3]);
  // These wide limits are no calendar check; they keep the millisecond arithmetic below within 64
  // bits.
  if (month == months.end() || !day || !year || *year < -1'000'000 || *year > 1'000'000 || *day < -100'000 ||
      *day > 100'000)
    return std::nullopt;
  std::array<std::int64_t, 3> hms{};
  std::string_view clock = f[4];
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t colon = clock.find(':');
    // The first two parts need a colon after them and the third must not have one: "08:49" fails
    // in the second round, "08:49:37:00" in the third.
    if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
    const auto v = read_i64(clock.substr(0, colon));
    if (!v || *v < -1'000'000'000 || *v > 1'000'000'000) return std::nullopt;
    hms[i] = *v;
    if (i < 2) clock = clock.substr(colon + 1);
  }
  // The day of the month is taken as it is.
  const std::int64_t days = days_from_civil(*year, (month - months.begin()) + 1, *day);
  // For the example, 9075 days and 31,777 seconds (8 h 49 min 37 s) make 784,111,777,000.
  return days * 86'400'000 + (hms[0] * 3600 + hms[1] * 60 + hms[2]) * 1000;
}

// Retry-After is either a count of seconds or a date. A count asks for a wait unless all its
// digits are zero, and since it is not converted its length does not matter. A date has to lie
// after `now_ms`; text that is neither counts as no request to wait.
bool asks_to_wait(const std::string* retry_after, std::int64_t now_ms) {
  if (!retry_after) return false;
  std::string_view v = *retry_after;
  while (!v.empty() && is_js_whitespace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && is_js_whitespace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  if (v.empty()) return false;
  if (std::ranges::all_of(v, [](char c) { return c >= '0' && c <= '9'; }))
    return v.find_first_not_of('0') != std::string_view::npos;
  const auto at = http_date_ms(v);
  return at && *at > now_ms;
}

ReleaseProbe probe_of(std::string state, std::optional<std::int64_t> status) {
  return {.state = std::move(state), .status = status};
}

bool is_success(std::int64_t status) { return status >= 200 && status <= 299; }

}  // namespace

// Exactly one slash is allowed. The owner starts and ends with a letter or digit and may have
// hyphens between; the name may also hold dots and underscores but not consist of dots alone.
// "a/b" passes, while "-a/b", "a/.." and "a/b/c" do not. The text becomes part of a request path,
// so a looser rule could change which address is asked.
bool is_release_slug(const JsValue* value) {
  const std::string* text = value ? value->string() : nullptr;
  if (!text) return false;
  const std::size_t slash = text->find('/');
  if (slash == std::string::npos || text->find('/', slash + 1) != std::string::npos) return false;
  const std::string_view owner = std::string_view(*text).substr(0, slash);
  const std::string_view name = std::string_view(*text).substr(slash + 1);
  if (owner.empty() || !is_ascii_alnum(owner.front()) || !is_ascii_alnum(owner.back()) ||
      !std::ranges::all_of(owner, [](char c) { return is_ascii_alnum(c) || c == '-'; }))
    return false;
  return !name.empty() && name.find_first_not_of('.') != std::string_view::npos &&
         std::ranges::all_of(name, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

// Nothing is returned when the transport has no reply. A reply whose body is not JSON still comes
// back, with `json` empty, so callers can judge its status and headers. An empty token means the
// request is made without one.
std::optional<ReleaseReply> request_release_resource(UpdateTransport& transport, const std::string& address,
                                                     const std::string& token) {
  auto reply = transport.fetch_release_resource(address, token.empty() ? std::nullopt : std::optional(token));
  if (!reply) return std::nullopt;
  std::string body = text::lossy_utf8(reply->body);
  std::string_view rest = body;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  return ReleaseReply{.headers = std::move(reply->headers), .json = js_parse(rest), .status = reply->status};
}

// Nothing means the status is no refusal and the caller has to go on judging it. 401 says the
// token was rejected; 403 and 429 are both "forbidden", with the rate-limit fields telling them
// apart further.
std::optional<ReleaseProbe> classify_refusal(const ReleaseReply& reply, std::int64_t now_ms) {
  if (reply.status == 401) return probe_of("rejected", 401);
  if (reply.status != 403 && reply.status != 429) return std::nullopt;
  const std::string* remaining = header(reply, "x-ratelimit-remaining");
  const std::string* reset = header(reply, "x-ratelimit-reset");
  std::string message;
  if (reply.json && reply.json->object())
    if (const JsValue* m = reply.json->object()->find("message"); m && m->string()) message = *m->string();
  // Lower case lets the search below find "Rate limit" in any spelling.
  std::ranges::transform(message, message.begin(), ascii_lower);
  // A 429 is evidence by itself. A 403 needs a remaining count of "0", the words in its message or
  // a Retry-After that still asks to wait.
  const bool evidenced = reply.status == 429 || (remaining && *remaining == "0") ||
                         message.find("rate limit") != std::string::npos ||
                         asks_to_wait(header(reply, "retry-after"), now_ms);
  ReleaseProbe probe = probe_of("forbidden", reply.status);
  probe.rate_limit_evidenced = evidenced;
  // Wider than the evidence: a 403 without a JSON body is also treated as a limit, though
  // rate_limit_evidenced stays false.
  probe.rate_limited = evidenced || !reply.json;
  // The reset header is used only beside evidence of a limit. Seconds are compared with the limit
  // before the multiplication by 1000, so the product cannot overflow and the instant stays one
  // that can be written as a timestamp.
  if (evidenced && reset && all_digits(*reset))
    if (const auto seconds = read_i64(*reset); seconds && *seconds <= k_iso_range_ms / 1000)
      probe.reset_at =
          iso_timestamp(std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(*seconds * 1000)));
  return probe;
}

ReleaseProbe probe_latest_release(const JsValue* slug, const std::string& token, std::int64_t now_ms,
                                  UpdateTransport& transport, const std::string& api_base) {
  // No slug and a malformed one are told apart, and both end before the transport is touched.
  if (!js_truthy(slug)) return {.state = "no-slug", .attempted = false};
  if (!is_release_slug(slug)) return {.state = "invalid-slug", .attempted = false};
  const std::string base = api_base + "/repos/" + js_string_of_optional(slug) + "/releases";
  // The first request may start beside the readiness probe; it is heard only when curl is ready.
  transport.anticipate_fetch(base + "/latest", token.empty() ? std::nullopt : std::optional(token));
  if (const TransportReadiness ready = transport.transport_readiness(); ready.kind != TransportReadiness::Kind::ready)
    return {.state = "no-fetch", .attempted = false, .transport = ready};
  const auto first = request_release_resource(transport, base + "/latest", token);
  if (!first) return probe_of("offline", std::nullopt);
  // A success counts only with a JSON object whose tag_name looks like a version. Other JSON is
  // reported as "no-releases", a body that does not parse as "malformed".
  if (is_success(first->status)) {
    const JsValue* tag = first->json ? json_member(*first->json, "tag_name") : nullptr;
    if (first->json && first->json->object() && tag && tag->string() && is_plausible_version(*tag)) {
      ReleaseProbe ok = probe_of("ok", first->status);
      ok.tag = *tag->string();
      return ok;
    }
    return probe_of(first->json ? "no-releases" : "malformed", first->status);
  }
  if (auto refusal = classify_refusal(*first, now_ms)) return *refusal;
  // A 404 alone goes on to the list, since it can mean a repository without a latest release as
  // well as one that cannot be seen. A 500, for example, ends here as "offline" with its status
  // kept.
  if (first->status != 404) return probe_of("offline", first->status);
  // The word for a repository that stays unseen: without a token the cause may be the missing
  // token, so it is named instead of "not-found".
  const std::string unseen = token.empty() ? "no-token" : "not-found";
  const auto list = request_release_resource(transport, base + "?per_page=1", token);
  // The second request got no reply, so the 404 of the first is what gets reported.
  if (!list) return probe_of(unseen, 404);
  if (is_success(list->status)) {
    if (list->json && list->json->array())
      if (auto found = first_stable_release_tag(*list->json->array())) {
        ReleaseProbe ok = probe_of("ok", list->status);
        ok.tag = std::move(*found);
        return ok;
      }
    return probe_of("no-releases", list->status);
  }
  if (auto refusal = classify_refusal(*list, now_ms)) return *refusal;
  // A second 404 confirms that the repository cannot be seen; other failures are "offline" with
  // the list's status.
  return probe_of(list->status == 404 ? unseen : "offline", list->status);
}

}  // namespace morvik::engine
