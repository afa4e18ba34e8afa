/*
 * Carries a card raised while the person is away into the main orchestrator's chat, or lists it in
 * the away record for a later try. away_card_forward_text reads the away state, makes one attempt
 * through forward_card_to_away_person and turns the outcome into the sentence the asking agent
 * gets. after_session_resumed leads to forward_cards_while_away, which empties the list and sends
 * its entries through that same attempt. The away record is the shared state: list_unfiled and
 * forward_cards_while_away each read, change and write it under the step-away lock, and the lock
 * is let go before a delivery starts.
 */
#include "ide/inbox/away_forward.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/text/unicode.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_from_ide = "the IDE";

// Searches a snapshot, so the session found may have stopped by the time a message is delivered to
// it.
std::optional<Session> live_main_orchestrator(const InboxReach& reach) {
  for (Session& s : sessions_snapshot(*reach.sessions)) {
    if (s.live && s.role == SessionRole::orchestrator && s.level == OrchestratorLevel::main) return s;
  }
  return std::nullopt;
}

// No words and blank words both come out empty, so callers need only test empty(): "   " gives ""
// and " Yes " gives "Yes".
std::string trimmed(const std::optional<std::string>& words) {
  return words ? std::string(text::trim_white_space(*words)) : std::string();
}

// default_answer and holds must come in trimmed, because only an empty string leaves their line
// out.
std::string forward_message(std::string_view until, std::string_view who, std::string_view card_id,
                            std::string_view question, const std::string& default_answer, const std::string& holds) {
  std::string message = "For the person (away " + std::string(until) + "; they read this chat): " + std::string(who) +
                        " asks (" + std::string(card_id) + "): " + std::string(question);
  if (!default_answer.empty()) message += "\nDefault: " + default_answer;
  if (!holds.empty()) message += "\nIt holds: " + holds;
  message +=
      "\nIt stays in Needs you too. If they answer it here, pass their answer on with persons_control (act answer, "
      "card " +
      std::string(card_id) + "), quoting their own message";
  // Without a default there is nothing to press, so the offer to decide for the person is left
  // out.
  if (!default_answer.empty())
    message += "; if they say to decide for them, add decide_for_me and the default is pressed";
  message += ".";
  return message;
}

// Puts the card on the list of questions still to be filed, unless it is there already.
void list_unfiled(const InboxReach& reach, std::string_view card_id, std::string_view who,
                  const std::optional<std::string>& default_answer) {
  // Held across the read, the check and the write; otherwise two callers could each write back a
  // list that lacks the other's card.
  auto held = step_away_lock().lock();
  if (!held) return;
  Kept kept = read_away(reach.data_folder);
  // The card id alone decides, so forwarding a card again with another default keeps the first
  // entry as it was.
  if (std::ranges::find(kept.unfiled, card_id, &away::Unfiled::card) != kept.unfiled.end()) return;
  kept.unfiled.push_back({std::string(card_id), std::string(who), default_answer});
  (void)write_away(reach.data_folder, kept);
}

std::optional<std::string> card_holds(const Stored& card) { return card.cost.text; }

}  // namespace

AwayView step_away_view(const InboxReach& reach, std::uint64_t now) {
  const Kept kept = read_away(reach.data_folder);
  // Tested first because the lines below dereference kept.away.
  if (!is_away(kept)) return {};
  return AwayView{true, kept.away->reach,
                  kept.away->back_at ? "until about " + utc_time_phrase(*kept.away->back_at, now)
                                     : std::string("and didn't say until when")};
}

ForwardOutcome forward_card_to_away_person(const InboxReach& reach, away::AwayReach way, std::string_view until,
                                           const std::optional<std::string>& asker, std::string_view who,
                                           std::string_view card_id, std::string_view question,
                                           const std::optional<std::string>& default_answer,
                                           const std::optional<std::string>& holds) {
  // Comes before the list is touched, so with this choice the card is neither sent nor listed.
  if (way == away::AwayReach::needs_you) return ForwardOutcome::not_wanted;
  ForwardOutcome outcome = ForwardOutcome::main_not_running;
  if (const auto orchestrator = live_main_orchestrator(reach)) {
    // Returning here also skips the list, or a later pass would send the main orchestrator its own
    // question.
    if (asker && *asker == orchestrator->id) return ForwardOutcome::asker_is_main;
    const std::string message = forward_message(until, who, card_id, question, trimmed(default_answer), trimmed(holds));
    if (deliver_to_session(reach, orchestrator->id, k_from_ide, message)) return ForwardOutcome::filed;
    outcome = ForwardOutcome::filing_failed;
  }
  // Reached both with no main orchestrator running and after a failed delivery; the outcome keeps
  // the two apart.
  list_unfiled(reach, card_id, who, default_answer);
  return outcome;
}

void forward_cards_while_away(const InboxReach& reach) {
  std::vector<away::Unfiled> taken;
  {
    // The block ends the lock before the loop below, since a card that fails again makes
    // list_unfiled take the same lock.
    auto held = step_away_lock().lock();
    if (!held) return;
    Kept kept = read_away(reach.data_folder);
    if (kept.unfiled.empty()) return;
    taken = std::exchange(kept.unfiled, {});
    // Nothing is sent if the emptied list was not written, as cards still on record would be filed
    // a second time by the next pass.
    if (!write_away(reach.data_folder, kept)) return;
  }
  // The list is already emptied at this point, so returning below drops the taken entries.
  const AwayView view = step_away_view(reach, now_secs());
  if (!view.away || !reach.inbox) return;
  // The question and what it holds up are read fresh from the card, while the asker's label and
  // the default come from the entry.
  for (const away::Unfiled& entry : taken) {
    const auto card = find_inbox_card(*reach.inbox, entry.card);
    if (!card || card->answer) continue;
    (void)forward_card_to_away_person(reach, view.reach, view.until, std::nullopt, entry.who, card->id, card->question,
                                      entry.default_answer, card_holds(*card));
  }
}

std::string away_card_forward_text(const InboxReach& reach, const Session& asking, std::string_view card_id,
                                   std::string_view question, const std::optional<std::string>& default_answer) {
  const AwayView view = step_away_view(reach, now_secs());
  if (!view.away) return {};
  // Used to pick the sentence and quote the default; the untrimmed value is passed on and trimmed
  // again there.
  const std::string stated = trimmed(default_answer);
  std::string text =
      stated.empty()
          ? " The person is away " + view.until +
                ". State a default (`suggested`) so the work can go on, or work on something else meanwhile; anything "
                "that can't be undone waits for them."
          : " The person is away " + view.until + ". Carry on with your stated default (\"" + stated +
                "\") unless it can't be undone; their answer comes later.";
  // Stays empty when there is no inbox or the card is not found, and the message then has no "It
  // holds" line.
  std::optional<std::string> holds;
  if (reach.inbox) {
    if (const auto card = find_inbox_card(*reach.inbox, card_id)) holds = card_holds(*card);
  }
  switch (forward_card_to_away_person(reach, view.reach, view.until, asking.id, asking.label, card_id, question,
                                      default_answer, holds)) {
    case ForwardOutcome::not_wanted:
      return text + " It waits in Needs you for when they're back.";
    case ForwardOutcome::asker_is_main:
      return text;
    case ForwardOutcome::filed:
      return text + " It is filed in the main chat they read, as well as Needs you.";
    case ForwardOutcome::filing_failed:
      return text + " It could not be filed in the main chat; it waits in Needs you.";
    // Leaves the switch so that the return after it covers this case and gives the function a
    // result on every path.
    case ForwardOutcome::main_not_running:
      break;
  }
  return text + " The main orchestrator isn't running, so it waits in Needs you.";
}

void after_session_resumed(const InboxReach& reach, const Session& session) {
  if (session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::main)
    forward_cards_while_away(reach);
}

}  // namespace morvik::ide
