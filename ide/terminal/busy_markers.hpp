#pragma once
// Whether an agent in a terminal sits between steps with its input free, or is in the middle of a
// turn, told from its own screen: the agents show "esc to interrupt" or "esc to cancel" near the
// bottom while they work, and a shell shows its prompt character when it waits for a command.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/sync/poisonable.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

// The session an activity check looks at: its id, its program, and whether it still runs.
struct WatchedAgent {
  std::string_view id;
  AgentKind agent = AgentKind::shell;
  bool live = true;
};

// The agent-activity check every part that waits for an agent asks.
class AgentActivity {
 public:
  virtual ~AgentActivity() = default;
  // True when the agent sits between steps and its input is free; false while it works, asks a
  // question, shows its sign-in screen, has ended, or its screen cannot be read. Safe from any
  // thread; the caller holds no lock of its own.
  virtual bool agent_between_steps(TerminalRegistry& terminals, WatchedAgent session) = 0;
};

// The busy-marker check, with its answers cached by the screen's change count: asking again about
// an unchanged screen costs one look-up.
class BusyMarkerCheck final : public AgentActivity {
 public:
  bool agent_between_steps(TerminalRegistry& terminals, WatchedAgent session) override;

 private:
  sync::Poisonable<std::map<std::string, std::pair<std::uint64_t, bool>, std::less<>>> cache_;
};

// Whether one of the last 8 non-blank lines of `screen_text` holds a busy marker (any letter case).
bool shows_busy_marker(std::string_view screen_text);
// Whether a shell waits for a command: the cursor line (else the last non-blank line) ends in one
// of > $ # % ❯ ➜.
bool shell_prompt_waiting(std::string_view cursor_line, std::string_view screen_text);

}  // namespace morvik::ide
