#pragma once
// What start-up offers whoever holds the structured route, over the program's state: a session's
// recent activity, and words delivered to a session as from "the loop". Both hold the state weakly
// and answer none once it is gone.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ide/c2/activity.hpp"
#include "ide/inbox/delivery.hpp"

namespace morvik::ide {

struct MainState;

// None for an unknown session, a session that is neither Claude Code nor Codex, or once the main
// state is gone. Takes the conversation cache's lock, then (never both) the usage cache's.
std::optional<SessionActivity> session_activity(const std::weak_ptr<MainState>& main, std::string_view session_id);

// The words delivered to the session as from "the loop", by the road every sender's words take (kept
// for a held helper or an orchestrator's next step, else typed in); none for an unknown session or
// once the main state is gone, else how they went or why they did not.
std::optional<std::expected<Delivery, std::string>> deliver_as_loop(const std::weak_ptr<MainState>& main,
                                                                    std::string_view session_id,
                                                                    std::string_view words);

// The two as the route's callbacks, each holding the main state weakly.
SessionActivityCallback session_activity_callback(const std::weak_ptr<MainState>& main);
DeliverAsLoopCallback deliver_as_loop_callback(const std::weak_ptr<MainState>& main);

}  // namespace morvik::ide
