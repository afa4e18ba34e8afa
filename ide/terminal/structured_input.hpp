#pragma once
// The standard input of a session driven over the agent's structured route, which takes one JSON
// message a line. Writers to one session never interleave: the slot's lock is held for a whole line.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/sync/poisonable.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::ide {

// The child's input pipe; empty once the input was closed.
struct StructuredInput {
  sync::Poisonable<std::optional<platform::UniqueFd>> pipe;
};

struct SessionWriteFailure {
  std::string code;  // "vendor-error" or "unknown-session"
  std::string message;
};

// Writes `text` and a line feed. Fails with ("unknown-session", "the session has ended") once the
// input was closed, ("vendor-error", "the session's input is unavailable") on a poisoned slot and
// ("vendor-error", "could not write to the session ({system's error})") when the write fails.
std::expected<void, SessionWriteFailure> write_process_session_line(StructuredInput& input, std::string_view text);

}  // namespace morvik::ide
