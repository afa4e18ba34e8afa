#pragma once
// The terminal half of launching a session: starts the program in a pseudo-terminal, groups its
// process tree, and puts the terminal into the registries with its writer, reader and exit-waiting
// threads running. The launcher of sessions calls it after it has made the session's id.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "ide/terminal/terminal.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/pty.hpp"

namespace morvik::ide {

struct TerminalLaunch {
  platform::PtyCommand command;
  platform::PtySize size;
  std::optional<TerminalChannel> channel;  // the first main listener
  bool startup_watch = false;              // the child resumes an earlier conversation
};

// The started child: its process id and its start time (ticks since boot; 0 when unknown).
struct StartedTerminal {
  std::uint32_t pid = 0;
  std::uint64_t started = 0;
};

// Starts the terminal of `end.session_id`, replacing any entries under that id, and gives the
// child's process id and start time. Fails with the spawner's sentence when the program cannot start, or with
// "the terminal list is unavailable" (the child is then ended again at once).
std::expected<StartedTerminal, std::string> start_terminal(const TerminalLaunch& launch, SessionEndContext end);

}  // namespace morvik::ide
