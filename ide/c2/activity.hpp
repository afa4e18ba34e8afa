#pragma once
// A session's recent activity for whoever holds the structured route: its chat, its finished
// turns with their tokens, and its agent. Both callbacks hold the main state weakly and answer
// none once it is gone.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/c2/activity_callbacks.hpp"
#include "ide/sessions/say.hpp"
#include "ide/transcripts/conversation.hpp"
#include "ide/transcripts/turn_usage.hpp"

namespace morvik::ide {

struct MainState;

struct SessionActivity {
  std::vector<ThreadMessage> messages;
  std::vector<TurnUsage> turns;
  AgentKind agent = AgentKind::claude;
};

// None for an unknown session, a session that is neither Claude Code nor Codex, or once the main
// state is gone. Takes the conversation cache's lock, then (never both) the usage cache's.
std::optional<SessionActivity> session_activity(const std::weak_ptr<MainState>& main, std::string_view session_id);

// The words typed into the session as from "the loop"; none for an unknown session or once the
// main state is gone, else how they went or why they did not.
std::optional<std::expected<SendOutcome, std::string>> deliver_as_loop(const std::weak_ptr<MainState>& main,
                                                                       std::string_view session_id,
                                                                       std::string_view words);

}  // namespace morvik::ide
