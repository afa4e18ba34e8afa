#pragma once
// What the event log tells of every session it names, listed or gone: the label it was known by,
// the branch of its own worktree as its start told it, and whether its work landed. The interface
// names sessions apart with it after they leave the list (dismissed, cleared away, or from before a
// restart), as it does listed ones by their branch.

#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

class CommandRegistry;

struct KnownSession {
  std::string session;
  std::string label;                  // the latest the log gives it
  std::optional<std::string> branch;  // its own worktree's, from its latest start or resume
  bool landed = false;                // a landing of its work is recorded
  friend bool operator==(const KnownSession&, const KnownSession&) = default;
};
const json::Record<KnownSession>& json_codec(json::Tag<KnownSession>);

// The sessions `events` name (oldest first), in the order the log first names them.
std::vector<KnownSession> known_sessions(const std::vector<Event>& events);

// `sessions_known`: the sessions the events held in memory name.
void register_known_sessions_command(CommandRegistry& commands);

}  // namespace morvik::ide
