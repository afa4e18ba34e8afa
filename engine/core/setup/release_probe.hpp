#pragma once
// The one question the update check asks the code host: the repository's latest release, and what
// happened when it asked — a tag, a refusal, a throttle, a repository that cannot be seen, one
// without a release, an answer it cannot read, or nothing at all. A state names what the evidence
// shows and no more: "offline" only after a request really went out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/setup/update_transport.hpp"

namespace morvik::engine {

struct ReleaseProbe {
  // "ok", "no-releases", "rejected", "forbidden", "not-found", "no-token", "malformed", "offline",
  // "no-slug", "invalid-slug" or "no-fetch".
  std::string state;
  std::optional<std::string> tag;  // with "ok" only
  std::optional<std::int64_t> status;
  bool attempted = true;
  std::optional<bool> rate_limited, rate_limit_evidenced;  // a 403 or 429 only
  std::optional<std::string> reset_at;                     // an ISO time; a 403 or 429 only
  std::optional<TransportReadiness> transport;             // with "no-fetch" only
};

struct ReleaseReply {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<JsValue> json;  // the body read as JSON, when it reads
  std::int64_t status = 0;
};

// An "owner/name" slug of the code host: the owner of letters, digits and inner "-", the name of
// letters, digits, "-", "." and "_" and not only dots.
bool is_release_slug(const JsValue* value);

// One GET through the transport, its body read as JSON (leading byte-order marks skipped).
std::optional<ReleaseReply> request_release_resource(UpdateTransport& transport, const std::string& address,
                                                     const std::string& token);

// A 401, 403 or 429 read as a refusal or a throttle; nothing for any other status.
std::optional<ReleaseProbe> classify_refusal(const ReleaseReply& reply, std::int64_t now_ms);

// The latest release of `slug` under `api_base` (an https address without a trailing "/").
ReleaseProbe probe_latest_release(const JsValue* slug, const std::string& token, std::int64_t now_ms,
                                  UpdateTransport& transport, const std::string& api_base);

}  // namespace morvik::engine
