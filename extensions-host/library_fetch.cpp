/*
 * Fetches the library's index, decides whether to accept it and keeps it on disk. A request must
 * stay under the library's address; the answer must then pass the key, the expiry and the
 * comparison with what was already seen. Two files carry state between runs: the stored index and
 * library.json, each able to supply the last seen counter. They are compared and written under one
 * process-wide lock, and after that installed extensions the library has revoked are stopped.
 * Refusals come back as an error with a code, which callers use to choose between the kept copy
 * and nothing.
 */
#include "extensions-host/library_fetch.hpp"

#include <algorithm>
#include <mutex>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/net/url.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/program_cache.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"

namespace morvik::extensions {
namespace {

using Code = LibraryErrorCode;

std::unexpected<LibraryError> refuse(std::string message, Code code) {
  return std::unexpected(LibraryError{std::move(message), code});
}

// The fetch's failure, said once: the fetch names the address it could not reach ("{url} could not
// be reached: {error}"), and the library's refusal names the host in its place rather than wrap that
// sentence in another that says the same. The fetch's other sentences (no answer in time, stopped
// partway) say something else and stand as they are.
std::string unreachable_library(std::string_view host, std::string_view address, std::string_view says) {
  const std::string lead = std::string(address) + " could not be reached: ";
  std::string out = says.starts_with(lead)
                        ? std::string(host) + " could not be reached: " + std::string(says.substr(lead.size()))
                        : std::string(says);
  // Callers put another sentence after this one, so it has to end with a full stop.
  if (!out.ends_with('.')) out += '.';
  return out;
}

bool is_loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

bool lower_equals(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
  // The casts are needed because std::tolower is undefined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool inside(const net::Url& url, const net::Url& base) {
  if (url.scheme != base.scheme || url.host != base.host || url.port_or_default() != base.port_or_default())
    return false;
  // The slash keeps the match on whole path segments: a base of "/extensions" takes in
  // "/extensions/index.json" but not "/extensions-old/index.json".
  if (base.path.ends_with('/')) return url.path.starts_with(base.path);
  return url.path == base.path || url.path.starts_with(base.path + "/");
}

// Index fetches run one at a time, so that what was seen only ever rises.
std::mutex& index_fetch_lock() {
  static std::mutex lock;
  return lock;
}

// A failed write carries the unreachable code, so a check falls back to the kept copy instead of
// saying the library was refused.
std::unexpected<LibraryError> could_not_keep(const std::string& why) {
  return refuse("This computer could not keep what the library said: " + why, Code::unreachable);
}

}  // namespace

std::string utc_date(std::uint64_t seconds) {
  // Days to the civil date on unsigned 64 bits (the proleptic Gregorian calendar).
  const std::uint64_t days = seconds / 86'400;
  // Moves day zero from 1970-01-01 to 0000-03-01. Years then start in March and a leap day is the
  // last day of its year. For 1'800'000'000 seconds, days is 20'833 and z is 740'301.
  const std::uint64_t z = days + 719'468;
  // An era is 400 years, or 146'097 days. The example gives era 5 and day 9'816 within it.
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;
  // The corrections take out leap days before dividing by 365: (9'816 - 6) / 365 is 26, so the
  // March-based year is 2026 and doy is 320.
  const std::uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  std::uint64_t year = yoe + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. Day 320 gives mp 10, day 15 and
  // month 1.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the example ends as 2027-01-15.
  if (month <= 2) ++year;
  std::string y = std::to_string(year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  const auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return y + "-" + two(month) + "-" + two(day);
}

// Every test of the address comes before the request, so a not_pinned refusal means nothing was
// sent.
std::expected<std::string, LibraryError> library_get(ExtensionHost& host, std::string_view base_text,
                                                     std::string_view path, std::uint64_t limit,
                                                     std::chrono::seconds time_out) {
  const auto base = net::parse_url(base_text);
  if (!base || base->scheme_only) return refuse("The library's address cannot be read.", Code::not_pinned);
  const auto url = net::parse_url(path, &*base);
  if (!url || url->scheme_only)
    return refuse("\"" + std::string(path) + "\" is not a place in the library.", Code::not_pinned);
  // `path` is resolved against the base and may be a full address of its own, so the resolved
  // result is what has to be tested.
  if (!inside(*url, *base))
    return refuse(url->href() + " is not in the library at " + base->href() + "; nothing was asked.", Code::not_pinned);
  if (base->scheme != "https" && !(base->scheme == "http" && is_loopback_host(base->host)))
    return refuse("The library at " + base->href() + " is not on https; nothing was asked.", Code::not_pinned);

  const std::string address = url->href();
  FetchRequest request;
  request.method = "GET";
  request.url = address;
  // The body is checked against a signature, so it has to arrive as the library's own bytes; the
  // answer's headers are tested for this below.
  request.headers = {{"Accept-Encoding", "identity"}};
  request.time_limit = time_out;
  request.size_limit = limit;
  const std::string too_large = "The library's " + std::string(path) + " is larger than the " +
                                std::to_string(limit / 1024) + " KB it may be, so it was not read.";
  auto answer = host.services().fetch_url(std::move(request));
  if (!answer) {
    if (answer.error().cause == ErrorCause::too_large) return refuse(too_large, Code::too_large);
    return refuse(unreachable_library(base->host, address, answer.error().says), Code::unreachable);
  }
  // Any status but 200 counts as unreachable, so a check then shows the kept copy.
  if (answer->status != 200)
    return refuse(base->host + " answered " + std::to_string(answer->status) + " for the library's " +
                      std::string(path) + ": it isn't serving the library yet, or not that.",
                  Code::unreachable);
  for (const auto& [name, value] : answer->headers) {
    if (!lower_equals(name, "content-encoding")) continue;
    const std::string_view trimmed = text::trim_white_space(value);
    // A blank value or "identity" in any letter case passes, while "gzip" is refused.
    if (!trimmed.empty() && !lower_equals(trimmed, "identity"))
      return refuse("The library's " + std::string(path) + " arrived " + std::string(trimmed) +
                        "-encoded and was not decoded, so it cannot be checked: this IDE's client must send the "
                        "host's Accept-Encoding: identity as given, or decode the answer before handing it over.",
                    Code::unreachable);
    break;
  }
  // The limit also went with the request; testing the body again holds it whatever the fetch
  // service did.
  if (answer->body.size() > limit) return refuse(too_large, Code::too_large);
  return std::move(answer->body);
}

std::expected<CheckedLibraryIndex, LibraryError> fetch_library_index(ExtensionHost& host, const LibraryConfig& config,
                                                                     const Clock& clock) {
  if (!config.key || config.key->empty())
    return refuse("This host was given no library key, so nothing from the library can be trusted; nothing was asked.",
                  Code::no_library_key);
  // The download and the key check run before the lock is taken, so a slow answer does not hold up
  // another fetch. Two downloads may finish in either order; the counter test under the lock
  // settles which is kept.
  auto served = library_get(host, config.address, "index.json", k_library_index_limit, std::chrono::seconds(20));
  if (!served) return std::unexpected(served.error());
  auto checked = read_library_index(*served, *config.key, config.name);
  if (!checked) return std::unexpected(checked.error());
  const Index& index = checked->index;
  {
    std::lock_guard guard(index_fetch_lock());
    const std::uint64_t now = now_secs(clock);
    // An index is already expired in the very second named by `expires`.
    if (now >= index.expires)
      return refuse("The library's index expired on " + utc_date(index.expires) +
                        "; an old index is refused, so a frozen copy cannot hide a newer version or a revocation.",
                    Code::stale_index);
    const auto& folder = host.extensions_folder();
    const auto record = folder / "library.json";
    const auto text = fs::read_state_bytes(record, fs::k_state_file_limit);
    std::optional<Saved> read_back;
    if (text) {
      if (auto read = read_saved_text(*text)) read_back = std::move(*read);
    }
    // A record that is there but does not read is set aside, never overwritten: it may hold a seen
    // counter that must not be forgotten.
    std::error_code error;
    if (!read_back && std::filesystem::exists(record, error)) (void)fs::set_aside(record);
    // With no readable record, the defaults apply and the stored index may still supply the seen
    // counter.
    Saved saved = read_back.value_or(Saved{});
    // What was seen: the record's, and the stored index's when it is newer (a record lost or set
    // aside must not open the door to an older index).
    std::optional<Seen> seen = saved.seen;
    if (const auto stored = fs::read_state_bytes(stored_index_path(folder), k_library_index_limit)) {
      // The stored bytes are checked with the key again, so a damaged file or one signed by
      // another key adds nothing.
      if (auto kept = read_library_index(*stored, *config.key, config.name);
          kept && (!seen || kept->index.counter > seen->counter))
        seen = Seen{kept->index.counter, kept->digest};
    }
    // With 7 seen, index 6 is refused, 7 passes only with the same digest, and 8 passes. The
    // digest test stops two different indexes from sharing one counter.
    if (seen && (index.counter < seen->counter || (index.counter == seen->counter && checked->digest != seen->digest)))
      return refuse("The library served index " + std::to_string(index.counter) +
                        " after this computer had already seen " + std::to_string(seen->counter) +
                        "; an older index is refused, so nobody can roll it back.",
                    Code::rolled_back);
    // The index is written before the record. If the second write fails, the stored index already
    // holds the new counter, and the next fetch takes it from there.
    if (auto kept = fs::write_file_atomic(stored_index_path(folder), *served); !kept)
      return could_not_keep(kept.error().sentence());
    // Only these two fields change; the rest of the record, such as the on/off choice, is written
    // back as it was read.
    saved.seen = Seen{index.counter, checked->digest};
    saved.checked_at = now;
    if (auto written = write_library_state(folder, saved); !written) return could_not_keep(written.error());
  }
  // Runs after the writes and outside the lock. It is handed no index and works from the
  // extensions folder, so calling it earlier would miss the revocations just accepted.
  withdraw_revoked_installs(host, clock);
  return std::move(*checked);
}

std::vector<std::filesystem::path> remove_abandoned_library_writes(const std::filesystem::path& extensions_folder) {
  auto removed = fs::remove_abandoned_siblings(extensions_folder / "library.json");
  for (auto& path : fs::remove_abandoned_siblings(stored_index_path(extensions_folder)))
    removed.push_back(std::move(path));
  return removed;
}

// Each revoked install is unloaded and loses its actions and compiled programs, loaded or not. An
// event is posted only if it was loaded, so later checks do not announce the same stop again.
void withdraw_revoked_installs(ExtensionHost& host, const Clock& clock) {
  for (const auto& installed :
       read_installed_extensions(host.extensions_folder(), host.profile(), host.desktop_checks())) {
    const std::string& id = installed.manifest.id;
    const auto reason =
        install_revocation(host.extensions_folder(), host.library_trust, id, installed.choices.content_hash);
    if (!reason) continue;
    const UnloadOutcome outcome = unload_extension(host, id);
    host.services().remove_extension_actions(id);
    clear_compiled_programs(host.extensions_folder(), id);
    if (!outcome.was_loaded) continue;
    HostEvent event;
    event.at = now_secs(clock);
    event.kind = "library-refused";
    event.summary = installed.manifest.name + " (" + id + ") was stopped: " + *reason + ".";
    // A blank name leaves `by` unset.
    if (const std::string person = host.services().current_person_name(); !text::trim_white_space(person).empty())
      event.by = person;
    host.services().post_event(std::move(event));
  }
}

void report_library_refused(ExtensionHost& host, std::string_view what, const LibraryError& error, const Clock& clock) {
  // A library that is off is not reported as a refusal, so no event is posted.
  if (error.code == LibraryErrorCode::library_off) return;
  HostEvent event;
  event.at = now_secs(clock);
  event.kind = "library-refused";
  event.summary = "The library refused " + std::string(what) + ": " + install_error_text(error);
  if (const std::string person = host.services().current_person_name(); !text::trim_white_space(person).empty())
    event.by = person;
  host.services().post_event(std::move(event));
}

}  // namespace morvik::extensions
