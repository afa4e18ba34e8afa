#pragma once
// The one failure record of the extension host and of the guest interface (`host-error` in the
// world): a cause word and one sentence for the person.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::extensions {

// In the world's order.
enum class ErrorCause : std::uint8_t { not_granted, outside_scope, not_found, refused, timed_out, too_large, failed };

// "not-granted", "outside-scope", "not-found", "refused", "timed-out", "too-large", "failed".
std::string_view cause_word(ErrorCause cause);

struct HostError {
  ErrorCause cause = ErrorCause::failed;
  std::string says;
  bool operator==(const HostError&) const = default;
};

// "{says} ({cause})".
std::string display_host_error(const HostError& error);

}  // namespace morvik::extensions
