/*
 * Works out whether the kit installed in a repository is behind its latest published release.
 * run_update_check reads the stamp file and the token; check_against_configuration then refuses a
 * bad version or slug, replays a recent answer from the cache file, or probes the network and
 * writes the result of a request back to that cache. Each outcome passes through settle_verdict,
 * so the verdicts share one shape. Proxy settings and the state of the stamp file are added once
 * the verdict is settled.
 */
#include "engine/core/setup/update_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <initializer_list>
#include <system_error>

#include "common/crypto/sha256.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/core/setup/release_probe.hpp"
#include "engine/core/surfaces/surface_custody.hpp"
#include "engine/core/writes/held_folder.hpp"
#include "engine/core/writes/record_lock.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string_view s) { return text::ascii_lower(s); }

// The first entry of a name. The names of this system's environment are case-sensitive, as curl
// and the kit's Node scripts read them: "https_proxy" and "HTTPS_PROXY" are two variables.
const std::string* variable(const Environment& environment, std::string_view name) {
  for (const auto& [key, value] : environment)
    if (key == name) return &value;
  return nullptr;
}

// The order of names decides, not the order of the environment. A variable that is set but empty
// still counts as found, which the curl branch of proxy_environment depends on.
const std::string* first_variable(const Environment& environment, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (const std::string* value = variable(environment, name)) return value;
  return nullptr;
}

// A value the report mode made safe and cut.
std::string report_safe(std::string_view text, std::size_t bound) {
  return escape_human_text(text, profiles::label, bound);
}

// The text after the leading byte-order marks.
std::string_view after_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// The object a JSON file holds, read into the ordered model; nothing for any other value or file.
std::optional<JsValue> read_ordered(const JsonFileRead& read) {
  if (read.state != "parsed") return std::nullopt;
  return js_parse(after_marks(read.text));
}

// Replaces a member where it stands, or appends it, so a default from base_verdict_members can be
// changed without a second member of the same name or a change of order.
void put(std::vector<JsEntry>& members, std::string name, JsValue value) {
  for (JsEntry& m : members)
    if (m.key == name) {
      m.value = std::move(value);
      return;
    }
  members.push_back({std::move(name), std::move(value)});
}

JsValue optional_status(const std::optional<std::int64_t>& status) {
  return status ? JsValue(static_cast<long long>(*status)) : JsValue(nullptr);
}

JsValue safe_reset(const std::optional<std::string>& reset) {
  return reset ? JsValue(report_safe(*reset, 200)) : JsValue(nullptr);
}

// The first 60 UTF-16 units of a text and "…" when it is longer; a pair cut in half becomes U+FFFD.
std::string clipped_preview(std::string_view text) {
  if (utf16_length(text) <= 60) return std::string(text);
  std::string out(text::utf16_prefix(text, 60));
  // For a text over 60 units, a prefix of fewer than 60 means the cut fell inside a surrogate
  // pair: 59 letters, one emoji and more text give 59 letters, U+FFFD and the ellipsis.
  if (utf16_length(out) < 60) out += "\uFFFD";
  return out + "\u2026";
}

std::string value_preview(const JsValue& value) {
  if (const bool* b = value.boolean()) return *b ? "true" : "false";
  if (const auto n = value.number()) return js_number_text(*n);
  if (const std::string* s = value.string()) {
    std::string out;
    push_json_string(out, clipped_preview(*s));
    return out;
  }
  if (const JsArray* a = value.array()) return "an array of " + std::to_string(a->size()) + " item(s)";
  return "null";
}

// The host of an "https://host[:port]/…" address, lower-cased.
std::string address_host(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find('/'));
  if (address.starts_with('[')) return lower(address.substr(0, address.find(']') + 1));
  return lower(address.substr(0, address.find(':')));
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool excluded_by_no_proxy(std::string_view list, const std::string& host) {
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::string piece = lower(js_trim(list.substr(start, comma - start)));
    start = comma + 1;
    // A port in an entry is dropped and not compared, so "b.c:8080" excludes b.c whatever port the
    // request uses.
    if (const std::size_t colon = piece.rfind(':');
        colon != std::string::npos && all_ascii_digits(std::string_view(piece).substr(colon + 1)))
      piece.resize(colon);
    if (piece.empty()) continue;
    if (piece == "*") return true;
    if (piece.starts_with('.')) piece.erase(0, 1);
    // The dot put before the piece keeps the match on whole labels: "b.c" and ".b.c" both cover
    // b.c and a.b.c, but not ab.c.
    if (host == piece || host.ends_with("." + piece)) return true;
  }
  return false;
}

// The writer's process id of ".update-cache.{pid}-{count}.part", the temporary name an earlier
// release wrote the cache through; empty for any other name.
std::string earlier_cache_writer(std::string_view name) {
  constexpr std::string_view head = ".update-cache.", tail = ".part";
  if (!name.starts_with(head) || !name.ends_with(tail)) return {};
  const std::string_view mark = name.substr(head.size(), name.size() - head.size() - tail.size());
  const std::size_t dash = mark.find('-');
  const auto digits = [](std::string_view s) { return !s.empty() && all_ascii_digits(s); };
  // One to ten digits, a dash and digits to the end: "4321-7" gives "4321", while "12-3-4" is
  // refused. Strictness matters because a name that gives an id here is a candidate for the sweep.
  if (dash == std::string_view::npos || dash > 10 || !digits(mark.substr(0, dash)) || !digits(mark.substr(dash + 1)))
    return {};
  return std::string(mark.substr(0, dash));
}

}  // namespace

// The cache keeps this SHA-256 digest in place of the token, so a later check can tell whether the
// same token asked without the file holding it.
std::string token_fingerprint(std::string_view token) { return token.empty() ? "" : crypto::sha256_hex(token); }

// The live flag says that latest was confirmed by this check or by a cached answer still in its
// time; only then is the state derived from the two versions, otherwise fallback stands. Either
// version may be a null pointer and then comes out as null.
JsValue settle_verdict(const JsValue* current, const JsValue* latest, bool live, std::string_view fallback,
                       std::vector<JsEntry> members) {
  JsObject out;
  const bool both = js_truthy(current) && js_truthy(latest);
  const int order = both ? compare_versions(*current, *latest) : 0;
  js_object_insert(out, "current", current ? *current : JsValue(nullptr));
  js_object_insert(out, "latest", latest ? *latest : JsValue(nullptr));
  js_object_insert(out, "behind", both && order < 0);
  for (JsEntry& m : members) js_object_insert(out, std::move(m.key), std::move(m.value));
  std::string state(fallback);
  // With current 1.2.0 and latest 1.3.0 the order is negative and the state is "behind"; swapped,
  // it is "ahead". The missing local version is tested first, because its order of 0 would
  // otherwise read as "current".
  if (live && js_truthy(latest))
    state = !js_truthy(current) ? "no-local-version" : order < 0 ? "behind" : order > 0 ? "ahead" : "current";
  js_object_insert(out, "state", state);
  // Marks a release known from an earlier check, shown though this one could not confirm it. The
  // behind member is still worked out from it, so a failed check can carry behind and stale
  // together.
  js_object_insert(out, "stale", !live && js_truthy(latest));
  return out;
}

std::vector<JsEntry> base_verdict_members(const JsValue& slug, bool authenticated) {
  return {{"offline", false}, {"attempted", false}, {"cached", false}, {"slug", slug}, {"authenticated", authenticated},
          {"status", nullptr}};
}

void write_update_cache(const fs::path& cache, const JsValue& record, const fs::path& root) {
  // The cache's folder is reached from the repository's own folder, missing folders made, a link on
  // the way followed only while it stays inside; the file is then written in the folder held, so a
  // folder swapped for a link meanwhile never takes the cache, its temporary file or the sweep.
  const fs::path relative = cache.parent_path().lexically_relative(root);
  // Refuses a cache path that has no relative form or climbs out of the root. From here on each
  // failure returns quietly: the caller's verdict does not depend on the cache being written.
  if (relative.empty() || *relative.begin() == "..") return;
  auto top = HeldFolder::open(root);
  if (!top) return;
  auto folder = top->beneath(relative.native(), MakeMissing::yes);
  if (!folder) return;
  const std::string name = cache.filename().native();
  struct stat st {};
  // Looked up without following, so that a link at the cache's own name is seen as a link and left
  // alone. A name that does not exist yet fails the call and goes on to be written.
  if (::fstatat(folder->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return;
    // A hard-linked file shares its content with another name, so it is left alone. Directories
    // are exempt because their link count is normally above one anyway.
    if (!S_ISDIR(st.st_mode) && is_hard_linked(st)) return;
  }
  std::string text = json_stringify_pretty(record);
  text.push_back('\n');
  // What a check of an earlier release left half-written when it was killed.
  sweep_abandoned_files_named(*folder, earlier_cache_writer);
  (void)write_file_guarded(*folder, name, text, std::nullopt);
}

JsValue check_against_configuration(const fs::path& root, const JsObject* stamp, const std::string& token,
                                    const UpdateCheckRequest& request) {
  const fs::path cache_path = root / "tools" / "brain" / ".update-cache.json";
  const JsValue* repo = stamp ? stamp->find("repo") : nullptr;
  const JsValue slug = repo && !repo->is_null() ? *repo : JsValue(std::string());
  const bool authenticated = !token.empty();
  const JsValue* current = stamp ? stamp->find("version") : nullptr;
  const auto unasked = [&](std::string_view state) {
    return settle_verdict(current, nullptr, false, state, base_verdict_members(slug, authenticated));
  };
  // These three refusals come before the cache and the network. An absent version passes and ends
  // as "no-local-version" if a release is found; one that is present but implausible stops here,
  // even where the slug is bad too.
  if (current && !is_plausible_version(*current)) return unasked("corrupt-version");
  if (!js_truthy(&slug)) return unasked("no-slug");
  // The comparison with the cached slug below takes the slug's string without a test, so nothing
  // but a string may get past this point.
  if (!is_release_slug(&slug)) return unasked("invalid-slug");
  const std::string fingerprint = token_fingerprint(token);

  std::optional<JsValue> cached_value = read_ordered(read_json_file_checked(cache_path));
  const JsObject* cache = cached_value ? cached_value->object() : nullptr;
  bool fresh = false, suspect = false, slug_matches = false, token_matches = false, auth_matches = false;
  const JsValue* cached_latest = nullptr;
  const JsValue* cached_state = nullptr;
  if (cache) {
    if (const JsValue* at = cache->find("checkedAt"); at && at->number()) {
      // With a longest age of 1000 and a checkedAt of 5000, now at 5999 is fresh and 6000 is not.
      // At 4999 the record comes from the future, so neither its age nor its latest version is
      // relied on.
      const double elapsed = static_cast<double>(request.now_ms) - *at->number();
      fresh = elapsed >= 0 && elapsed < static_cast<double>(request.longest_cache_age_ms);
      suspect = elapsed < 0;
    }
    const auto text_or_empty = [&](std::string_view name) -> std::optional<std::string> {
      const JsValue* v = cache->find(name);
      if (!v || v->is_null()) return std::string();
      if (const std::string* s = v->string()) return *s;
      return std::nullopt;
    };
    slug_matches = text_or_empty("slug") == *slug.string();
    token_matches = text_or_empty("tokenFp") == fingerprint;
    auth_matches = js_truthy(cache->find("authenticated")) == authenticated;
    cached_latest = cache->find("latest");
    cached_state = cache->find("state");
  }
  // The last known release, kept for the failure path: age and token do not matter here, but it
  // has to belong to the same slug and not come from a suspect record.
  const JsValue* trusted =
      cache && !suspect && slug_matches && cached_latest && !cached_latest->is_null() ? cached_latest : nullptr;
  // False whenever no cache was read, since its parts are set only inside the block above; the
  // later uses of the cache pointer rely on that.
  const bool replayable = fresh && slug_matches && token_matches && auth_matches;
  const bool state_ok = cached_state && cached_state->string() && *cached_state->string() == "ok";

  // A recent success is answered without a request and settled as live. The version is tested for
  // plausibility because the file may have been changed since it was written.
  if (replayable && js_truthy(cached_latest) && is_plausible_version(*cached_latest) &&
      (!js_truthy(cached_state) || state_ok)) {
    std::vector<JsEntry> members = base_verdict_members(slug, authenticated);
    put(members, "attempted", true);
    put(members, "cached", true);
    return settle_verdict(current, cached_latest, true, "", std::move(members));
  }
  // Only the failure record written below has rateLimited, so its presence marks a stored failure.
  // Replaying it holds back further requests until the record reaches the longest cache age.
  if (replayable && cache->find("rateLimited") && js_truthy(cached_state) && !state_ok) {
    const std::string state = js_string_of_optional(cached_state);
    const JsValue* status = cache->find("status");
    const JsValue* reset = cache->find("resetAt");
    return settle_verdict(
        current, cached_latest && !cached_latest->is_null() ? cached_latest : nullptr, false, state,
        {{"offline", state == "offline"},
         {"attempted", true},
         {"cached", true},
         {"slug", slug},
         {"authenticated", authenticated},
         {"status", status && status->number() ? *status : JsValue(nullptr)},
         {"rateLimited", js_truthy(cache->find("rateLimited"))},
         {"resetAt", reset && !reset->is_null() ? report_safe(js_string_of_optional(reset), 200) : std::string()}});
  }

  const ReleaseProbe probe = probe_latest_release(&slug, token, request.now_ms, request.transport, request.api_base);
  // No request went out, so nothing was learned and the cache is left as it was.
  if (!probe.attempted) {
    JsValue verdict = unasked(probe.state);
    if (probe.transport && probe.transport->kind != TransportReadiness::Kind::ready)
      js_object_insert(*verdict.object(), "transport", readiness_word(*probe.transport));
    return verdict;
  }
  if (probe.state == "ok" && probe.tag) {
    JsObject record;
    js_object_insert(record, "latest", *probe.tag);
    js_object_insert(record, "checkedAt", static_cast<long long>(request.now_ms));
    js_object_insert(record, "state", "ok");
    js_object_insert(record, "authenticated", authenticated);
    js_object_insert(record, "tokenFp", fingerprint);
    js_object_insert(record, "slug", slug);
    js_object_insert(record, "attempted", true);
    write_update_cache(cache_path, record, root);
    const JsValue tag(*probe.tag);
    return settle_verdict(current, &tag, true, "",
                          {{"offline", false},
                           {"attempted", true},
                           {"cached", false},
                           {"slug", slug},
                           {"authenticated", authenticated},
                           {"status", optional_status(probe.status)}});
  }
  JsObject record;
  // The last known release is carried into the failure record, so repeated failures do not lose
  // it, while checkedAt starts the waiting time afresh.
  js_object_insert(record, "latest", trusted ? *trusted : JsValue(nullptr));
  js_object_insert(record, "checkedAt", static_cast<long long>(request.now_ms));
  js_object_insert(record, "state", probe.state);
  js_object_insert(record, "authenticated", authenticated);
  js_object_insert(record, "tokenFp", fingerprint);
  js_object_insert(record, "slug", slug);
  js_object_insert(record, "attempted", true);
  js_object_insert(record, "status", optional_status(probe.status));
  js_object_insert(record, "rateLimited", probe.rate_limited.value_or(false));
  js_object_insert(record, "rateLimitEvidenced", probe.rate_limit_evidenced.value_or(false));
  js_object_insert(record, "resetAt", safe_reset(probe.reset_at));
  write_update_cache(cache_path, record, root);
  return settle_verdict(current, trusted, false, probe.state,
                        {{"offline", !probe.status},
                         {"attempted", true},
                         {"cached", trusted != nullptr},
                         {"cacheSuspect", suspect},
                         {"slug", slug},
                         {"authenticated", authenticated},
                         {"status", optional_status(probe.status)},
                         {"rateLimited", probe.rate_limited.value_or(false)},
                         {"rateLimitEvidenced", probe.rate_limit_evidenced.value_or(false)},
                         {"resetAt", safe_reset(probe.reset_at)}});
}

std::string read_update_token(const Environment& environment) {
  const std::string* chosen = variable(environment, "GH_TOKEN");
  // An empty GH_TOKEN gives way to GITHUB_TOKEN, but one of white space only is chosen and then
  // trimmed to nothing, so no token is used.
  if (!chosen || chosen->empty()) chosen = variable(environment, "GITHUB_TOKEN");
  return chosen ? std::string(js_trim(*chosen)) : std::string();
}

// Reports which proxy variables are set and whether the transport will use them. A support of 2
// follows curl's rules and 1 needs the NODE_USE_ENV_PROXY opt-in; for other values honoured stays
// false.
JsValue proxy_environment(const Environment& environment, int support, std::string_view host) {
  struct Row {
    std::string_view name;
    bool governs_https;
  };
  constexpr Row rows[] = {{"HTTPS_PROXY", true}, {"https_proxy", true}, {"ALL_PROXY", true},
                          {"all_proxy", true},   {"HTTP_PROXY", false}, {"http_proxy", false}};
  JsArray variables, governing;
  for (const Row& row : rows) {
    const std::string* value = variable(environment, row.name);
    if (!value || js_trim(*value).empty()) continue;
    variables.emplace_back(row.name);
    if (row.governs_https) governing.emplace_back(row.name);
  }
  const std::string host_text = lower(host);
  // curl's own reading: no_proxy before NO_PROXY.
  const std::string* no_proxy = first_variable(environment, {"no_proxy", "NO_PROXY"});
  const bool bypassed = no_proxy && !js_trim(*no_proxy).empty() && excluded_by_no_proxy(*no_proxy, host_text);
  const std::string* opt_in = variable(environment, "NODE_USE_ENV_PROXY");
  const bool opt_in_set = opt_in && (js_trim(*opt_in) == "1" || lower(js_trim(*opt_in)) == "true");
  bool honoured = false;
  if (support == 2) {
    // curl takes the first of these that is set, and an empty one means no proxy.
    const std::string* proxy = first_variable(environment, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    // With https_proxy empty and ALL_PROXY filled, the empty one is found first: ALL_PROXY is
    // listed as governing, but honoured is false.
    honoured = proxy && !proxy->empty() && !bypassed;
  } else if (support == 1) {
    honoured = !governing.empty() && !bypassed && opt_in_set;
  }
  JsObject out;
  js_object_insert(out, "host", std::string(host));
  js_object_insert(out, "configured", !variables.empty());
  js_object_insert(out, "variables", std::move(variables));
  js_object_insert(out, "governing", std::move(governing));
  js_object_insert(out, "bypassedForHost", bypassed);
  js_object_insert(out, "optIn", "NODE_USE_ENV_PROXY");
  js_object_insert(out, "optInSet", opt_in_set);
  js_object_insert(out, "optInAvailable", support == 1);
  js_object_insert(out, "honoured", honoured);
  return out;
}

JsValue run_update_check(const fs::path& root, const UpdateCheckRequest& request) {
  const JsonFileRead read = read_json_file_checked(root / "tools" / "brain" / "brain-kit.json");
  std::string state = read.state;
  std::string detail(json_file_state_sentence(state).value_or(""));
  const std::optional<JsValue> stamp = read_ordered(read);
  // A JSON text such as [1, 2] parses but has no members to read. Changing the state sends it to
  // the branch below that makes no request, and the detail says "an array of 2 item(s)".
  if (state == "parsed" && stamp && !stamp->object()) {
    state = "not-an-object";
    detail = "the file parsed as JSON but holds " + value_preview(*stamp) + ", not a configuration object.";
  }
  const std::string token = read_update_token(request.environment);
  JsValue verdict;
  // An absent stamp takes the normal path with a null object and ends as "no-slug"; a file that is
  // there but unusable gets "configuration-unavailable".
  if (state == "parsed" || state == "absent") {
    verdict = check_against_configuration(root, stamp ? stamp->object() : nullptr, token, request);
    const JsValue proxy =
        proxy_environment(request.environment, request.transport.proxy_support(), address_host(request.api_base));
    const JsValue* attempted = verdict.object()->find("attempted");
    if (attempted && attempted->boolean() && *attempted->boolean() && js_truthy(proxy.object()->find("configured")))
      js_object_insert(*verdict.object(), "proxy", proxy);
  } else {
    verdict = settle_verdict(nullptr, nullptr, false, "configuration-unavailable",
                             base_verdict_members(JsValue(std::string()), !token.empty()));
  }
  JsObject authority;
  js_object_insert(authority, "state", state);
  js_object_insert(authority, "detail", detail);
  js_object_insert(*verdict.object(), "authority", std::move(authority));
  return verdict;
}

}  // namespace morvik::engine
