#pragma once
// The person's own shell in a folder, as a session of its own in a terminal pane; and the wait that
// types a first message into a freshly started agent once its chat is ready.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct SessionsContext;
class CommandRegistry;

// Opens the person's shell in `folder` (`terminal_open`): a session labelled "Your shell · {folder
// name}" whose repository is the git work tree holding the folder (else the folder), on its branch.
// Fails with "{path} is not a folder on this computer.", the shell command's sentence, or the
// launcher's.
std::expected<Session, std::string> open_plain_terminal(SessionsContext& sessions, const std::filesystem::path& folder,
                                                        std::uint16_t cols, std::uint16_t rows,
                                                        TerminalChannel channel);

// Whether a screen is ready for a first message: the same non-blank text without a question or a
// sign-in screen on four looks in a row. Feed it one look at a time.
class ChatReadiness {
 public:
  bool look(std::string_view screen_text);

 private:
  std::string previous_;
  int same_ = 0;
};

// Watches the session's screen (every 0.5 s, for at most 2 minutes) until its chat is ready, then
// gives it the person's message through `deliver` (the session id, the message). Gives up silently
// when the session ends or the time runs out. Blocks: run it on a thread of its own.
void deliver_when_chat_ready(SessionsContext& sessions, std::string session_id, std::string message,
                             const std::function<void(const std::string&, const std::string&)>& deliver);

void register_terminal_commands(CommandRegistry& commands);

}  // namespace morvik::ide
