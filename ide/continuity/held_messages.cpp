#include "ide/continuity/held_messages.hpp"

#include <mutex>

#include "ide/board/goals.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/event_notices.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/terminal/busy_markers.hpp"
#include "ide/terminal/screen_watch_state.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_person = "the person";
// Attempts in a row that may fail before the person's words are given back to them.
constexpr std::uint32_t k_attempts = 3;

std::vector<std::string> sessions_with_words(const ContinuityReach& reach) {
  std::vector<std::string> ids;
  if (auto words = reach.waiting_words->lock()) {
    for (const auto& [id, list] : **words)
      if (!list.empty()) ids.push_back(id);
  }
  return ids;
}

bool is_held(const ContinuityReach& reach, const std::string& id) {
  auto held = reach.held_back->lock();
  return !held || (*held)->contains(id);
}

template <class Edit>
void edit_turn(const ContinuityReach& reach, const std::string& id, Edit edit) {
  if (auto turns = reach.session_tables->turns.lock()) edit((**turns)[id]);
}

void keep_unconfirmed(const ContinuityReach& reach, const std::string& id, const QueuedWords& words) {
  if (auto unconfirmed = reach.session_tables->unconfirmed.lock()) (**unconfirmed)[id].push_back(words);
}

// Types the words in order; on the first failure, the rest (the failed words first) wait again, or
// the person's among them are given back after too many failures in a row.
void deliver(const ContinuityReach& reach, const Session& session, std::vector<QueuedWords> words) {
  edit_turn(reach, session.id, [&](TurnRecord& turn) { turn.going_in = words; });
  std::size_t typed = 0;
  bool failed = false;
  for (; typed < words.size(); ++typed) {
    const QueuedWords& w = words[typed];
    auto outcome = type_words(reach, session.id, w.from, w.text);
    if (!outcome) {
      failed = true;
      break;
    }
    if (*outcome == SendOutcome::unconfirmed && w.from == k_person) keep_unconfirmed(reach, session.id, w);
  }
  std::vector<QueuedWords> again(words.begin() + static_cast<std::ptrdiff_t>(typed), words.end());
  bool give_back = false;
  edit_turn(reach, session.id, [&](TurnRecord& turn) {
    turn.going_in.clear();
    if (!failed) {
      turn.failures = 0;
      return;
    }
    if (++turn.failures < k_attempts) return;
    turn.failures = 0;
    give_back = true;
    for (const QueuedWords& w : again)
      if (w.from == k_person) turn.given_back.push_back(w);
  });
  std::erase_if(again, [&](const QueuedWords& w) { return give_back && w.from == k_person; });
  if (auto queues = reach.waiting_words->lock()) wait_again_first(**queues, session.id, std::move(again), now_secs());
  if (reach.sessions_changed) reach.sessions_changed();
}

// Answers the session's open "unsent" card, if it has one, now that its box is clear.
void answer_unsent_card(const ContinuityReach& reach, const std::string& id) {
  if (!reach.inbox) return;
  std::optional<std::string> card;
  {
    auto cards = reach.inbox->cards.lock();
    if (!cards) return;
    for (const Stored& c : **cards)
      if (c.kind == "unsent" && !c.answer && c.from_session == id) {
        card = c.id;
        break;
      }
  }
  if (card)
    (void)answer_inbox_card(*reach.inbox, reach.events.get(), *card,
                            "Its box is clear now; what was held for it went in.", now_secs());
}

// Goals are retried at most once every 5 seconds, however often the round runs.
void retry_waiting_goals(const ContinuityReach& reach) {
  if (!goals_waiting()) return;
  static std::mutex clock_lock;
  static std::optional<std::chrono::steady_clock::time_point> last_pass;
  {
    const std::lock_guard held(clock_lock);
    if (!take_goal_pass_turn(last_pass, std::chrono::steady_clock::now())) return;
  }
  if (!reach.inbox_reach) return;
  (void)deliver_waiting_goals(GoalsReach{reach.data_folder, reach.sessions, send_to_session(reach.inbox_reach)});
}

// The kept words of every session whose agent is ready for them.
void deliver_kept_words(const ContinuityReach& reach) {
  const auto ids = sessions_with_words(reach);
  if (ids.empty()) return;
  const auto activity = agent_activity_handle(*reach.screen_watch);
  const std::uint64_t now = now_secs();
  for (const std::string& id : ids) {
    // Words typed in while the person is typing to the session would land in the middle of theirs.
    if (is_held(reach, id) || typed_recently(reach, id, now)) continue;
    const auto session = find_session(*reach.sessions, id);
    if (!session || !session->live || in_paused_team(reach, *session)) continue;
    if (!activity->agent_between_steps(*reach.terminals, {session->id, session->agent, session->live})) continue;
    if (auto box = input_box(reach, id); box && box->typist != Typist::system) {
      // The person is told what waits behind the words in the box; the card is answered once the
      // box is clear.
      if (reach.inbox)
        (void)raise_unsent_box_card(*reach.inbox, *session, box->text, box->typist, kept_words(reach, id).size());
      continue;
    }
    answer_unsent_card(reach, id);
    auto words = take_kept_words(reach, id);
    if (!words.empty()) deliver(reach, *session, std::move(words));
  }
}

}  // namespace

bool take_goal_pass_turn(std::optional<std::chrono::steady_clock::time_point>& last,
                         std::chrono::steady_clock::time_point now) {
  if (last && now - *last < std::chrono::seconds(5)) return false;
  last = now;
  return true;
}

void wait_again_first(std::map<std::string, std::vector<QueuedWords>>& queues, const std::string& id,
                      std::vector<QueuedWords> words, std::uint64_t now) {
  if (words.empty()) return;
  for (QueuedWords& w : words) w.at = now;
  auto& list = queues[id];
  list.insert(list.begin(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
}

void held_message_round(const ContinuityReach& reach) {
  wake_sessions_for_new_events(reach);
  deliver_kept_words(reach);
  retry_waiting_goals(reach);
}

}  // namespace morvik::ide
