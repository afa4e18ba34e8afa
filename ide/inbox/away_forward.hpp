#pragma once
// Questions raised while the person has stepped away: filed into the main orchestrator's chat,
// which the person reads while away, when they chose to be reached there; otherwise, or when that
// chat is not running, kept in the step-away's list of questions still to be filed. The card always
// waits in the inbox as well.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ide/inbox/away.hpp"

namespace morvik::ide {

struct InboxReach;
struct Session;

// Whether the person is away now, how questions reach them, and "until about {time}" or "and
// didn't say until when".
struct AwayView {
  bool away = false;
  away::AwayReach reach = away::AwayReach::main_chat;
  std::string until;
};
AwayView step_away_view(const InboxReach& reach, std::uint64_t now);

enum class ForwardOutcome : std::uint8_t { not_wanted, asker_is_main, filed, filing_failed, main_not_running };

// Files one card into the live main orchestrator's chat as a message from "the IDE". A card that
// could not be filed goes on the step-away's list, once, under the away lock (left off when the lock
// is poisoned or the record cannot be written). Blocks while it delivers: call it off the command
// tasks.
ForwardOutcome forward_card_to_away_person(const InboxReach& reach, away::AwayReach way, std::string_view until,
                                           const std::optional<std::string>& asker, std::string_view who,
                                           std::string_view card_id, std::string_view question,
                                           const std::optional<std::string>& default_answer,
                                           const std::optional<std::string>& holds);

// Files the listed cards again, in list order: the list is taken out of the record under the away
// lock and the cards that still cannot be filed go back on it; cards answered or gone meanwhile, and
// every card once the person is back, are dropped. Failures are silent.
void forward_cards_while_away(const InboxReach& reach);

// The sentence an agent's tool answer gets when it has just raised card `card_id` for the person:
// what the agent should do meanwhile and what became of the question. Empty when the person is not
// away.
std::string away_card_forward_text(const InboxReach& reach, const Session& asking, std::string_view card_id,
                                   std::string_view question, const std::optional<std::string>& default_answer);

// Runs after a session was resumed or started again: for the main orchestrator, the questions
// listed while it was not running are filed into its chat. Any other session: nothing.
void after_session_resumed(const InboxReach& reach, const Session& session);

}  // namespace morvik::ide
