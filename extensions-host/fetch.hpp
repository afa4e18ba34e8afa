#pragma once
// One HTTP or HTTPS request made for an extension or for the extension library, on a thread of its
// own with a client made for it alone: redirects are followed here, not by the client, so that each
// target is checked against the extension's host rules first (none, and every redirect is handed
// back as it came). The answer's body never grows past the size limit. Safe from any thread; the
// caller waits until the request has ended.
//
// A request held to host rules goes only where they allow: a host name is looked up first and the
// connection made to the addresses found, and a name that leads to this computer or a private
// network is refused unless the rules name that address (or "localhost") themselves.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extensions-host/host_error.hpp"
#include "extensions-host/host_services.hpp"

namespace morvik::extensions {

struct FetchOptions {
  std::optional<std::filesystem::path> ca_file;  // the authorities to trust; none: the system's
  // Looks a host name up: its addresses in written form ("127.0.0.1", "::1"), or why not. The
  // system's resolver when empty; tests give names of their own.
  std::function<std::expected<std::vector<std::string>, std::string>(const std::string& host)> resolve;
};

// The answer, or a failure: "{method} is not a way to ask for something." (refused), "{url} did
// not answer in time." (timed-out), "{url} could not be reached: {error}" (failed; also for a
// header the request cannot carry or a Host header, refused before anything is sent), "{url} kept
// redirecting." (refused), "{url} sent more than the {limit} bytes allowed." (too-large), "{url}
// stopped partway: {error}" (failed), "the IDE's fetch stopped unexpectedly." (failed).
std::expected<FetchAnswer, HostError> fetch_url(FetchRequest request, const FetchOptions& options = {});

inline constexpr int k_redirect_limit = 6;

}  // namespace morvik::extensions
