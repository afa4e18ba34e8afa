#pragma once
// The kit update check: one verdict on whether a newer kit release is published than the one the
// install stamp records. The verdict is settled from the stamp, a fresh answer or failure in the
// update cache `tools/brain/.update-cache.json`, or one probe of the code host; the cache is
// rewritten after every request that really went out. Nothing here fails: every problem is a state
// of the verdict, and the cache is best-effort.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/setup/update_transport.hpp"

namespace morvik::engine {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The code host's REST API this build asks, an https address without a trailing "/".
std::string_view update_api_base();

struct UpdateCheckRequest {
  Environment environment;
  UpdateTransport& transport;
  std::int64_t now_ms = 0;
  std::int64_t longest_cache_age_ms = 86'400'000;  // 0 under --force
  std::string api_base = std::string(update_api_base());
};

// SHA-256 of the token's bytes as 64 lowercase hex digits; empty for no token.
std::string token_fingerprint(std::string_view token);

// The verdict's members from `current` to `stale`: `members` go between `behind` and `state`. A live
// verdict with a truthy `latest` is settled by comparing versions; every other one takes `fallback`.
JsValue settle_verdict(const JsValue* current, const JsValue* latest, bool live, std::string_view fallback,
                       std::vector<JsEntry> members);

// offline false, attempted false, cached false, slug, authenticated, status null.
std::vector<JsEntry> base_verdict_members(const JsValue& slug, bool authenticated);

// Writes the cache record unless the cache path is a link, a file with more than one name, or its
// folder resolves outside `root`. The folder is reached from `root` and held, so the write lands in
// the folder checked whatever its path names meanwhile. Failures are ignored.
void write_update_cache(const std::filesystem::path& cache, const JsValue& record, const std::filesystem::path& root);

// The verdict (without `proxy` and `authority`) for the stamp's members (none: an install without a
// stamp) and the token.
JsValue check_against_configuration(const std::filesystem::path& root, const JsObject* stamp, const std::string& token,
                                    const UpdateCheckRequest& request);

// GH_TOKEN when it is set and not empty, else GITHUB_TOKEN, trimmed; empty when neither. Names are
// compared exactly, as this system's environment holds them.
std::string read_update_token(const Environment& environment);

// The proxy variables set for a request to `host` and whether a transport with proxy support
// `support` (0, 1 or 2) routes it through them; for curl (2), as curl itself picks its proxy.
JsValue proxy_environment(const Environment& environment, int support, std::string_view host);

// The whole check for the install at `root`: the stamp read as the configuration authority, the
// token, the verdict, and the proxy description when a request was attempted with a proxy set.
JsValue run_update_check(const std::filesystem::path& root, const UpdateCheckRequest& request);

}  // namespace morvik::engine
