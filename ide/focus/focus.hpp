#pragma once
// Where the person's attention is in the interface, as the window last told it: the project, the
// room, the file open and where it lies, whether that project's orchestrator is set aside, and
// when it was told. The orchestrator's tools read it to tell agents where the person is.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

class CommandRegistry;
struct SetAsideState;

struct Focus {
  std::optional<std::string> project;
  std::string mode = "orchestrated";  // "plain" when the project's orchestrator is set aside
  std::optional<std::string> room;
  std::optional<std::string> root;
  std::optional<std::string> file;
  std::uint64_t at = 0;  // seconds since 1970; 0: nothing recorded yet

  bool operator==(const Focus&) const = default;
};

// The one focus the program keeps, told by the window and read by the agents' tools.
using FocusSlot = sync::Poisonable<Focus>;

// A focus as the interface sends it: every member optional, unknown ones passed over, a repeated
// one refused; `mode` must be text and `at` a whole number from 0 when given, though both are
// replaced when the focus is recorded. The command layer's refusal text on failure.
std::expected<Focus, std::string> read_focus(std::string_view text);

// The focus as one compact JSON object: project, mode, room, root, file, at, absent values as null.
std::string write_focus(const Focus& focus);

// Records the focus with the mode the set-aside projects give and the time `now` (seconds since
// 1970), replacing the whole earlier record; nothing is recorded when the slot's lock is poisoned.
void record_focus(FocusSlot& slot, SetAsideState& set_aside, Focus focus, std::uint64_t now);

// Fills the slot of `focus_set`.
void register_focus_commands(CommandRegistry& commands);

}  // namespace morvik::ide
