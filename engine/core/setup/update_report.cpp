/*
 * Turns the verdict of an update check, a loosely typed JSON value, into the text a person reads.
 * Control enters at `update_verdict_message`: configuration failures return first, then shared
 * pieces such as the kit name, slug and latest version are prepared, then a chain on `state` picks
 * the wording. Up-to-date, ahead and behind verdicts return short texts, while the remaining
 * states fill a list of lines that is joined and closed with common notes. The verdict is read
 * through null-tolerant helpers, so an absent member selects a fallback wording instead of
 * failing. The proxy helpers feed the states in which a proxy could explain the result.
 */
#include "engine/core/setup/update_report.hpp"

#include "engine/core/base/output.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {
namespace {

// A value in the report's words: made safe and cut (every piece is cut to 1000 at the last).
std::string shown_piece(std::string_view text, std::size_t bound = 1000) {
  // `bound` limits this one piece. Callers wanting a tighter limit nest two calls, the inner with
  // its own bound (60 for a version, 120 or 200 for a slug, 240 for a detail) and the outer with
  // the common 1000.
  return escape_human_text(text, profiles::label, bound);
}

// Null comes back for a null value, a non-object and an absent name alike, so lookups can be
// chained without checks between them. The pointer refers into the verdict's own tree and stays
// valid only as long as that value lives.
const JsValue* member(const JsValue* value, std::string_view name) {
  const JsObject* object = value ? value->object() : nullptr;
  return object ? object->find(name) : nullptr;
}

// An absent member becomes the word "undefined", not an empty text, so callers wanting other words
// must test the member before coming here.
std::string text_of(const JsValue* value) { return js_string_of_optional(value); }

// The text comes without a leading "v", which the sentences add themselves: a stamp of
// "release-v1.2.0-beta" is shown as 1.2.0. An absent value gives an empty text, so sentences that
// name the latest release conditionally test the member and not this result.
std::string shown_version(const JsValue* value) {
  return shown_piece(shown_piece(value ? stamp_value_text(*value) : std::string(), 60));
}

// True only for an explicit boolean false. This is not the negation of `is_true`: for an absent or
// non-boolean member both return false, which lets a caller tell "said no" from "said nothing".
bool is_false(const JsValue* value) { return value && value->boolean() && !*value->boolean(); }
bool is_true(const JsValue* value) { return value && value->boolean() && *value->boolean(); }

// Accepts whole numbers from 100 to 599 and otherwise uses the caller's fallback: 429 gives "429",
// while 99, 404.5 or the text "x" give the fallback. The range is tested before the casts because
// converting a double that does not fit a long long is undefined, and NaN fails the same
// comparisons.
std::string shown_status(const JsValue* status, std::string_view fallback) {
  const auto n = status ? status->number() : std::nullopt;
  if (n && *n >= 100 && *n <= 599 && *n == static_cast<double>(static_cast<long long>(*n)))
    return std::to_string(static_cast<long long>(*n));
  return std::string(fallback);
}

// Held once because several access-related states point the reader to the same section.
const std::string k_access = "docs/GETTING-STARTED.md \u00a75";

std::string network_sentence() {
  return "The only commands that reach the network are `brain:check:updates`, `brain:version --check-updates`, and "
         "`brain:upgrade`; every other brain command is local.";
}

// Ends without a line feed, and since it closes the long reports, so do they. The tests spell this
// text out in full, so a change of wording here or in `network_sentence` has to be made there too.
std::string ok_tail() {
  return "  Nothing about your brain is affected: it keeps working exactly as it is, and no command needs this "
         "check.\n  (Contacting GitHub is what this check is for. " +
         network_sentence() + ")";
}

// Shared by the too-old and the absent curl cases, whose first lines differ. These lines take the
// place of the runtime wording used when `fetch` itself is lacking.
std::vector<std::string> curl_unavailable_lines() {
  return {"  Nothing was attempted: this is a capability of this machine, not a network condition and not",
          "  your configuration. curl is part of Windows 10 (1803) and later, macOS and Linux."};
}

// The proxy as a factor: its governing variables' names joined, or nothing when it is not one.
std::optional<std::string> proxy_governing_variables(const JsValue* proxy) {
  // A proxy counts as a factor only when it is configured, at least one governing variable is
  // named, and the host is not exempted from it. Failing one of these gives no value, which
  // callers read as "do not mention a proxy".
  if (!proxy || !proxy->object() || !js_truthy(member(proxy, "configured"))) return std::nullopt;
  const JsValue* governing = member(proxy, "governing");
  if (!governing || !governing->array() || governing->array()->empty()) return std::nullopt;
  if (js_truthy(member(proxy, "bypassedForHost"))) return std::nullopt;
  std::string names;
  // Joins with a comma only between names: HTTPS_PROXY and ALL_PROXY become "HTTPS_PROXY,
  // ALL_PROXY". The cut is applied to the joined text, not to each name.
  for (const JsValue& name : *governing->array()) names += (names.empty() ? "" : ", ") + text_of(&name);
  return shown_piece(names);
}

// `more` must not be `lines` itself, since inserting a vector's own range into it is undefined.
// Callers pass temporaries.
void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

// Being configured is not enough: `honoured` must be a real boolean true, so an absent member or
// the number 1 counts as not routed. Both the proxy lines and the 5xx sentence ask this function,
// which keeps them in agreement about the route.
bool request_went_through_proxy(const JsValue* proxy) {
  return proxy_governing_variables(proxy) && is_true(member(proxy, "honoured"));
}

std::vector<std::string> proxy_factor_lines(const JsValue* proxy, bool answered) {
  const auto names = proxy_governing_variables(proxy);
  // An empty list lets callers append the result unconditionally; a report without a proxy factor
  // simply gains no lines.
  if (!names) return {};
  const std::string host = shown_piece(text_of(member(proxy, "host")));
  const std::string opt_in = shown_piece(text_of(member(proxy, "optIn")));
  const bool opt_in_available = js_truthy(member(proxy, "optInAvailable"));
  const std::string configured = "  A proxy is configured in this environment (" + *names + "), and this check ";
  if (request_went_through_proxy(proxy)) {
    std::vector<std::string> lines;
    // Two routes lead through a proxy. If the runtime offers an opt-in and it is set, `fetch` was
    // routed by it; otherwise the request is credited to curl, which reads the proxy variables
    // itself. A proxy record without `optInAvailable` therefore gets the curl wording.
    if (opt_in_available && js_truthy(member(proxy, "optInSet"))) {
      lines = {configured + "went through it: " + opt_in + "=1 is set, so",
               "  `fetch` was routed to that proxy rather than to " + host + " directly."};
    } else {
      lines = {configured + "went through it: curl reads",
               "  those variables itself, so the request went to that proxy rather than to " + host + " directly."};
    }
    // An answer may have been written by the proxy itself, whereas silence may be the proxy's or
    // the network's beyond it. Each wording leaves the question open, because the verdict carries
    // nothing that settles it.
    if (answered) {
      append(lines, {"  So this reply may be the proxy's own rather than " + host +
                         "'s \u2014 nothing above establishes "
                         "which.",
                     "  Next: check what the proxy returns for " + host +
                         " before reading this as a problem at GitHub's end."});
    } else {
      append(lines, {"  Nothing came back through it, and nothing above establishes whether the proxy itself could "
                     "not be",
                     "  reached or the network beyond it did not answer. Next: check the proxy before reading this as "
                     "\"no network\"."});
    }
    return lines;
  }
  // Configured but not used: five lines, of which the second and fourth depend on whether this
  // runtime has an opt-in and the third on whether an answer came. The last sets `brain:upgrade`
  // apart, since git applies its own proxy settings.
  return {configured + "did not go through it.",
          opt_in_available ? "  Node.js routes `fetch` through those variables only when " + opt_in +
                                 "=1 is set BEFORE the process starts, and it is not set here."
                           : "  The Node.js running this command provides no opt-in that would route `fetch` through "
                             "them.",
          answered ? "  So this reply came by the direct route, not through that proxy \u2014 nothing above "
                     "establishes what the proxy would have returned."
                   : "  So \"offline\" here may mean \"no direct route out\" rather than \"no network\" \u2014 nothing "
                     "above establishes which.",
          opt_in_available ? "  Next: re-run with " + opt_in + "=1 set in your environment, or check the proxy itself."
                           : "  Next: check the proxy, or run this command on a Node.js that carries the proxy opt-in.",
          "  " + shown_piece("brain:upgrade") + " is not affected: its download is " + shown_piece("git clone") +
              ", which reads " + shown_piece("your git and shell proxy settings") + " already."};
}

// Decided by the `behind` member, not by `state`, and checked before the disk is touched, so
// package.json is read only when there is an upgrade to announce.
std::string upgrade_banner(const JsValue& verdict, const std::filesystem::path& root) {
  if (!js_truthy(member(&verdict, "behind"))) return "";
  // The direct script call is the default and survives each failure below: an unreadable or
  // unparsable package.json, no `scripts` object, or an entry that is not a string. With
  // `"brain:upgrade": 5` the banner still names the node command.
  std::string command = "node tools/brain/brain-upgrade.mjs";
  const JsonFileRead package = read_json_file_checked(root / "package.json");
  if (package.state == "parsed")
    if (const auto value = js_parse(package.text)) {
      // `scripts` and `upgrade` point into `value`, so they may be used only inside this block;
      // only the command text leaves it.
      const JsValue* scripts = member(&*value, "scripts");
      const JsValue* upgrade = scripts && scripts->object() ? member(scripts, "brain:upgrade") : nullptr;
      if (upgrade && upgrade->string()) command = "npm run brain:upgrade";
    }
  std::string line = "\u2b06 Upgrade Zuv Izive: v" + shown_version(member(&verdict, "current")) + " \u2192 v" +
                     shown_version(member(&verdict, "latest")) + " available. Run `" + command + "`.";
  if (js_truthy(member(&verdict, "stale"))) line += " (last known \u2014 the live check didn't complete)";
  return line;
}

std::string update_verdict_message(const JsValue& verdict, const std::filesystem::path& root) {
  const JsValue* v = &verdict;
  const std::string state = text_of(member(v, "state"));
  const JsValue* current = member(v, "current");
  // Comes before the `kit` name is built, because that name would reduce the bad value to "invalid
  // version stamped", while here the reader needs to see it. A stamp of "banana" appears with its
  // quotes, and an absent one as undefined.
  if (state == "corrupt-version") {
    // A text is shown as its JSON literal, controls escaped; any other value as String() writes it,
    // which can carry an array's raw texts, so it is made safe.
    const std::string value = current && current->string() ? json_stringify(*current) : shown_piece(text_of(current));
    return "Brain kit \u2014 the recorded version is not a valid version string (it says " + value +
           ").\n  tools/brain/brain-kit.json may be corrupt. Update checks cannot compare against it.\n"
           "  Re-run the scaffolder to restore the stamp:\n    node <path-to-kit>/scripts/brain-init.mjs .";
  }
  const JsValue* authority = member(v, "authority");
  // `no-slug` has two meanings. With an authority state of "absent" there is no stamp at all, and
  // adding one is the remedy; otherwise the verdict falls through to the later `no-slug` branch,
  // which speaks of a stamp lacking its repository.
  if (state == "no-slug" && authority && authority->object()) {
    const JsValue* a = member(authority, "state");
    if (a && a->string() && *a->string() == "absent")
      return "No brain-kit stamp found, so there is nothing to compare a release against.\n"
             "  Re-run the scaffolder from your copy of the kit to add one:  node <path-to-kit>/scripts/brain-init.mjs "
             ".";
  }
  // The authority may itself be absent here: both lookups then yield null and the defaults apply.
  // An empty detail is treated like an absent one, so the parentheses never end in a bare colon.
  if (state == "configuration-unavailable") {
    const JsValue* a = member(authority, "state");
    const JsValue* d = member(authority, "detail");
    const std::string why = a && a->string() ? *a->string() : "unreadable";
    const std::string detail = d && d->string() && !d->string()->empty()
                                   ? shown_piece(shown_piece(*d->string(), 240))
                                   : "the file could not be read as a configuration.";
    return "Brain kit \u2014 tools/brain/brain-kit.json is present but could not be read as this install's update "
           "configuration (" +
           why + ": " + detail +
           ")\n"
           "  The repository source could not be established from it, so nothing was attempted: this is a\n"
           "  problem with the stamp file itself \u2014 not \"no update source configured\", and not a network "
           "condition.\n"
           "  Morvik will not replace a file whose contents it cannot read. Fix the file, or move it aside and\n"
           "  re-run the scaffolder from your copy of the kit:\n"
           "    node <path-to-kit>/scripts/brain-init.mjs .";
  }

  // The pieces from here on are shared by the states below. They are computed even for states that
  // do not use them, so each must cope with absent members.
  const std::string access = shown_piece(k_access);
  std::string kit;
  // Three names are possible. A plausible version is shown; absent, null or the empty text count
  // as never stamped; whatever else remains, such as the number 123, is called invalid without
  // being quoted.
  if (current && is_plausible_version(*current))
    kit = "Brain kit v" + shown_version(current);
  else if (!current || current->is_null() || (current->string() && current->string()->empty()))
    kit = "Brain kit (no version stamped)";
  else
    kit = "Brain kit (invalid version stamped)";
  kit = shown_piece(kit);
  const JsValue* slug_value = member(v, "slug");
  const std::string slug = js_truthy(slug_value) ? shown_piece(shown_piece(text_of(slug_value), 200))
                                                 : shown_piece(std::string("the kit repository"));
  const JsValue* latest = member(v, "latest");
  const std::string latest_shown = shown_version(latest);
  const std::string cached_mark = js_truthy(member(v, "cached")) ? "  [cached]" : "";
  const bool authenticated = js_truthy(member(v, "authenticated"));
  const bool rate_limited = js_truthy(member(v, "rateLimited"));
  const JsValue* status = member(v, "status");
  const JsValue* proxy = member(v, "proxy");
  const JsValue* reset = member(v, "resetAt");
  // Empty means that no reset time is known, and the throttle wordings then say "wait a while"
  // instead of naming a time.
  const std::string reset_at = js_truthy(reset) ? shown_piece(text_of(reset)) : "";

  // These three states had their comparison made, so they return at once and carry neither the
  // closing notes nor the reassurance tail. The banner is asked again for its own condition, so a
  // verdict in this state must also have a truthy `behind` for the first line to be filled.
  if (state == "behind")
    return upgrade_banner(verdict, root) + "\n  current: v" + shown_version(current) + "   latest: v" + latest_shown +
           "   (" + slug + ")" + cached_mark;
  if (state == "current") return kit + " is up to date (latest: v" + latest_shown + ")." + cached_mark;
  if (state == "ahead")
    return kit + " is NEWER than the latest published release (v" + latest_shown +
           ") \u2014 you are ahead of it, not behind. Nothing to upgrade to." + cached_mark;

  // From here on each branch only fills `lines`, without line feeds at their ends; joining and
  // closing notes happen once, at the end of the function.
  std::vector<std::string> lines;
  if (state == "no-releases") {
    lines = {kit + " \u2014 " + slug + " has no releases published yet, so there is nothing to upgrade to."};
  } else if (state == "no-local-version") {
    // The latest release is mentioned only when the verdict has one, since its shown form would
    // otherwise leave a lone "v".
    lines = {
        "Brain kit \u2014 no installed version is recorded in tools/brain/brain-kit.json, so nothing can be "
        "compared" +
            (js_truthy(latest) ? " (the latest published release is v" + latest_shown + ")" : std::string()) + ".",
        "  Re-run the scaffolder from your copy of the kit to restore the recorded version:",
        "    node <path-to-kit>/scripts/brain-init.mjs ."};
  } else if (state == "no-token") {
    lines = {kit + " \u2014 can't check for updates without an access token: an anonymous request could not",
             "  see " + slug + "'s releases.",
             "  This does not establish that the repository is private \u2014 a wrong slug looks the same from",
             "  the outside \u2014 so check the slug stamped in tools/brain/brain-kit.json, and set GH_TOKEN",
             "  (or GITHUB_TOKEN) if it is correct \u2014 see " + access + "."};
  } else if (state == "rejected" && authenticated) {
    // Tested before the plain `rejected` branch because the same 401 means different things: with
    // a token the credential was refused, without one it was lacking. The remedies differ
    // accordingly.
    lines = {kit + " \u2014 GitHub refused your token (HTTP 401).",
             "  The request reached GitHub and GitHub rejected the credential: it is invalid, expired,",
             "  or has been revoked. Your connection is fine \u2014 this is an access problem.",
             "  Next: issue a fresh token and set GH_TOKEN (or GITHUB_TOKEN) \u2014 see " + access + "."};
  } else if (state == "rejected") {
    lines = {kit + " \u2014 GitHub returned 401 (unauthorized) for " + slug + ", and no token is set.",
             "  No credential was presented, so none was accepted \u2014 the request was refused for lack of one.",
             "  Next: set GH_TOKEN (or GITHUB_TOKEN) \u2014 see " + access + "."};
  } else if (state == "forbidden") {
    // The actual code is shown because 403 and 429 both arrive here; 429 stays "429", while an
    // unusable status such as 99 or "x" reads as 403.
    const std::string code = shown_piece(shown_status(status, "403"));
    // The order matters. A throttle explicitly marked as not evidenced must be caught first, or
    // the branches below would state that the token was accepted or that the anonymous limit was
    // hit. An absent `rateLimitEvidenced` does not count as such a mark and goes on to the
    // throttle wordings.
    if (rate_limited && is_false(member(v, "rateLimitEvidenced"))) {
      lines = {kit + " \u2014 GitHub refused this check (HTTP " + code + ") and its reply could not be read.",
               "  Nothing here says whether that is a throttle, a permission problem, or a proxy in the way,",
               "  so this check makes no claim about your credential either way.",
               "  Next: re-run in a few minutes. If it persists, check the token's access to the kit repository."};
    } else if (rate_limited && authenticated) {
      lines = {kit + " \u2014 GitHub is rate-limiting this check (HTTP " + code + ").",
               "  Your token was accepted; too many requests have been made from it recently.",
               !reset_at.empty() ? "  Next: wait until " + reset_at + " and re-run. Nothing needs fixing."
                                 : "  Next: wait a while and re-run. Nothing needs fixing."};
    } else if (rate_limited) {
      lines = {
          kit + " \u2014 GitHub is rate-limiting this check (HTTP " + code + ").",
          "  No token is set, so this is the anonymous per-IP limit (~60 requests/hour without one) \u2014",
          "  a shared office IP or a CI runner reaches it routinely. No credential was accepted.",
          !reset_at.empty()
              ? "  Next: wait until " + reset_at + ", or set GH_TOKEN to raise the limit \u2014 see " + access + "."
              : "  Next: wait a while, or set GH_TOKEN to raise the limit \u2014 see " + access + "."};
    } else if (authenticated) {
      // No throttle is left as an explanation at this point, so the text speaks of permissions
      // instead of waiting.
      lines = {kit + " \u2014 GitHub accepted your token but refused this request (HTTP " + code + ").",
               "  The credential is valid; it does not carry the permission needed to read " + slug + "'s releases.",
               "  Next: re-issue the token with read access to " + slug + " (classic `repo`, or fine-grained",
               "  Contents: Read) \u2014 see " + access + "."};
    } else {
      lines = {kit + " \u2014 GitHub refused this request (HTTP " + code + ") and no token is set.",
               "  No credential was presented, so none was accepted; " + slug + " is not readable anonymously.",
               "  Next: set GH_TOKEN (or GITHUB_TOKEN) with read access to " + slug + " \u2014 see " + access + "."};
    }
  } else if (state == "not-found") {
    // The wording takes it that a token was sent and does not check `authenticated`, so whoever
    // builds the verdict must keep this state for authenticated requests. The anonymous
    // counterpart is `no-token`.
    lines = {kit + " \u2014 GitHub answered 404 for " + slug + " with your token (HTTP 404).",
             "  The request arrived and the credential was read, so this is not a connection problem, and",
             "  not \"no releases\" either \u2014 a repository you can read with no releases answers its releases",
             "  list, and this did not. This account cannot see " + slug + ": it has not been granted access, or",
             "  the slug is wrong.",
             "  Next: confirm the slug stamped in tools/brain/brain-kit.json, then ask for access."};
  } else if (state == "no-slug") {
    lines = {kit +
                 " installed, but no repo slug is stamped \u2014 no update source is configured, so there is "
                 "nothing to ask.",
             "  Nothing was attempted: this is a configuration state, not a network one.",
             "  The update source lives in tools/brain/brain-kit.json as `repo` (owner/repo). Set it there,",
             "  or re-run the scaffolder from your copy of the kit \u2014 see docs/BRAIN-UPGRADE.md."};
  } else if (state == "invalid-slug") {
    // A text is shown as a JSON literal so that its quotes, blanks and escapes can be seen; other
    // types have no such form and use their String() text. The bound is 120, tighter than for a
    // valid slug, as the value is only quoted as evidence.
    const std::string said = shown_piece(
        shown_piece(slug_value && slug_value->string() ? json_stringify(*slug_value) : text_of(slug_value), 120));
    lines = {kit + " \u2014 the stamped repo value cannot name a GitHub owner/repo, so no update source can be asked.",
             "  It says " + said + ". Nothing was attempted: no request URL is built from a value that",
             "  cannot name a repository, so this says nothing about your network or the repository itself.",
             "  Correct `repo` in tools/brain/brain-kit.json to the `owner/repo` form \u2014 see "
             "docs/BRAIN-UPGRADE.md."};
  } else if (state == "no-fetch") {
    const JsValue* t = member(v, "transport");
    // A transport that is absent or not a text becomes empty and so reaches the last wording,
    // which blames the lack of `fetch`, not curl.
    const std::string transport = t && t->string() ? *t->string() : "";
    if (transport.starts_with("curl-too-old:")) {
      // 13 is the length of the prefix "curl-too-old:", so "curl-too-old:7.1" leaves "7.1". The
      // two numbers must change together.
      lines = {kit + " \u2014 this machine's curl is too old (it reports " + shown_piece(transport.substr(13)) +
               "; 7.76 or newer is needed), so the update check could not run."};
      append(lines, curl_unavailable_lines());
    } else if (transport == "curl-missing") {
      lines = {kit +
               " \u2014 this machine has no curl where this check looks for it, so the update check could not "
               "run."};
      append(lines, curl_unavailable_lines());
    } else {
      lines = {kit + " \u2014 this Node.js runtime has no fetch implementation, so the update check could not run.",
               "  Nothing was attempted: this is a capability of the runtime, not a network condition and not",
               "  your configuration. Run the check under a Node.js version that provides `fetch` (18+)."};
    }
  } else if (state == "malformed") {
    // An answer is known to have come, hence the fallback of 200 and the `true` passed to the
    // proxy lines. Those go in before the final "Next:" line, so the general advice stays last.
    lines = {kit + " \u2014 an answer came back (HTTP " + shown_piece(shown_status(status, "200")) +
                 ") that could not be read as a release.",
             "  Something replied to the request; the reply was not release data this can parse",
             "  \u2014 a proxy page, a truncated body, or an unexpected format. No conclusion about available",
             "  versions can be drawn from a response we could not read, so none is: this is not \"up to",
             "  date\" and it is not \"no releases\"."};
    append(lines, proxy_factor_lines(proxy, true));
    lines.push_back(
        "  Next: try again later; if it persists, something between this machine and GitHub is rewriting the "
        "response.");
  } else if (js_truthy(status)) {
    // Reached by state names not handled above, including "offline", once a status is present: a
    // response of some kind did arrive, so the text must not say the network was down. A status of
    // 0 is falsy and goes to the last branch. Being truthy also means `status` is not null for the
    // read below.
    lines = {kit + " \u2014 HTTP " + shown_piece(shown_status(status, "0")) +
             " came back and the check could not be "
             "completed."};
    const auto n = status->number();
    // A 5xx is laid at GitHub's door only if no proxy carried the request; through a proxy, a 502
    // could have come from either server. The number is used directly here, so a non-numeric
    // status takes the other sentence.
    if (n && *n >= 500 && *n <= 599)
      lines.push_back(request_went_through_proxy(proxy)
                          ? "  A 5xx is a fault at the answering server's end; with a proxy in the route, which "
                            "server answered is not established here."
                          : "  That is a failure at GitHub's end. Nothing is wrong with your token or your install.");
    else
      lines.push_back(
          "  This response is not one this check specifically recognises \u2014 it may not be GitHub's fault or "
          "yours.");
    append(lines, proxy_factor_lines(proxy, true));
    lines.push_back("  Next: try again later.");
  } else {
    // The default of the chain, which is why an empty verdict reads as offline. The proxy lines
    // get `false` because nothing came back.
    lines = {kit + " \u2014 couldn't reach GitHub just now (offline, or the request failed)."};
    append(lines, proxy_factor_lines(proxy, false));
    // Both wordings avoid judging access, as nothing was observed. The anonymous one adds that a
    // token may still be needed later, so that regaining the network is not mistaken for the whole
    // remedy.
    if (authenticated) {
      append(lines, {"  Nothing answered, so your token was never even presented: this is a network problem,",
                     "  not an access problem. Try again when you're connected."});
    } else {
      append(lines,
             {"  Nothing answered, so nothing about the repository was observed \u2014 and no access token is set.",
              "  Once the network is back, an anonymous check can only see the releases of a repository that",
              "  needs no token to read; if " + slug + " needs one (a private repository does), set GH_TOKEN",
              "  (or GITHUB_TOKEN) first \u2014 see " + access + " for how to get access."});
    }
  }

  std::string out;
  // Line feeds go between lines only; the single one added afterwards ends the block, so each note
  // below starts on a fresh line and must end with its own.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  out += "\n";
  if (js_truthy(member(v, "cacheSuspect")))
    out +=
        "  (The saved update-check timestamp was in the future \u2014 a clock change or skew \u2014 so it was "
        "ignored and the check re-run.)\n";
  // Needs a known release as well as the stale mark. It dates the number for the reader, since the
  // states reaching this point did not obtain it from the present check.
  if (js_truthy(member(v, "stale")) && js_truthy(latest))
    out += "  Last known release: v" + latest_shown + " (from the cached check, not from just now).\n";
  out += ok_tail();
  return out;
}

}  // namespace morvik::engine
