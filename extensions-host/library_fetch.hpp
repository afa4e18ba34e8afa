#pragma once
// Reaching the extension library: the one way anything is fetched from it (a single GET pinned
// inside the library's address, never redirected, never decoded), fetching its signed index with
// the library's key and keeping the newest one accepted, and stopping the installed extensions a new
// index withdraws. Refusals are `LibraryError`s; nothing is written before an index is accepted.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-model/library/library_error.hpp"
#include "extensions-model/library/library_index.hpp"

namespace morvik::extensions {

// The host's library setting.
struct LibraryConfig {
  std::string name;
  std::string address;  // its path ends in "/"
  std::optional<std::string> key;
  bool on_by_default = true;
};

inline constexpr std::uint64_t k_library_index_limit = 1'048'576;
inline constexpr std::uint64_t k_library_bundle_limit = 33'554'432;

// GETs `path` relative to `base` through the host's fetch service with the one header
// `Accept-Encoding: identity`. Refused before anything is sent (not-pinned): a base that is not an
// address, a path that does not resolve or resolves outside the base (scheme, host, port and a path
// under the base's, on a "/" boundary), a base on http other than at this computer. Then: larger
// than `limit` (too-large), unreachable, anything but 200 (a redirect included), and a body that
// arrived encoded (unreachable). A library that cannot be reached is said once: "{host} could not be
// reached: {why}.", or the fetch's own sentence when it is of another kind (no answer in time).
std::expected<std::string, LibraryError> library_get(ExtensionHost& host, std::string_view base, std::string_view path,
                                                     std::uint64_t limit, std::chrono::seconds time_out);

// Fetches and accepts the library's index: checked with the setting's key and name, refused when it
// has expired (no-library-key without a key, stale-index, rolled-back when its counter is below the
// newest seen, or equal with another digest). An accepted index is kept as `.library/index.json`
// and recorded in `library.json`, each written whole through a temporary sibling; fetches are
// serialised so what was seen never goes back. Then the installed extensions it withdraws are
// stopped. A `library.json` that exists but does not read is set aside before it is written again.
std::expected<CheckedLibraryIndex, LibraryError> fetch_library_index(ExtensionHost& host, const LibraryConfig& config,
                                                                     const Clock& clock = real_clock());

// Removes what index fetches killed part-way left: the temporary siblings of `library.json` and of
// the stored index whose writer is gone. Meant for start-up. Answers what was removed.
std::vector<std::filesystem::path> remove_abandoned_library_writes(const std::filesystem::path& extensions_folder);

// Stops every installed extension whose install the stored index now withdraws: unloaded, its
// actions forgotten, its compiled program cleared, and, when it was running, a "library-refused"
// event "{name} ({id}) was stopped: {reason}.".
void withdraw_revoked_installs(ExtensionHost& host, const Clock& clock = real_clock());

// Posts a "library-refused" event "The library refused {what}: {message} ({code})"; nothing for
// library-off.
void report_library_refused(ExtensionHost& host, std::string_view what, const LibraryError& error,
                            const Clock& clock = real_clock());

// Seconds since 1970 as the UTC date "YYYY-MM-DD" (at least four digits of year), for the whole
// range of 64 bits.
std::string utc_date(std::uint64_t seconds);

}  // namespace morvik::extensions
