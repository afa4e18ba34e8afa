#include "ide/continuity/held_messages.hpp"

#include <mutex>
#include <utility>

#include "ide/board/goals.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_store.hpp"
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

// The words as one message from the first one's sender: each later one goes on a line of its own,
// named by its sender when that is someone else.
std::string one_message(const std::vector<QueuedWords>& words) {
  std::string text = words.front().text;
  for (std::size_t i = 1; i < words.size(); ++i) {
    text += '\n';
    if (words[i].from != words.front().from) text += "[from " + actor_label(words[i].from) + "] ";
    text += words[i].text;
  }
  return text;
}

// Types the words in as one message. When that fails they wait again, or the person's among them
// are given back after too many failures in a row.
void deliver(const ContinuityReach& reach, const Session& session, std::vector<QueuedWords> words) {
  edit_turn(reach, session.id, [&](TurnRecord& turn) { turn.going_in = words; });
  const auto outcome = type_words(reach, session.id, words.front().from, one_message(words));
  if (outcome && *outcome == SendOutcome::unconfirmed)
    for (const QueuedWords& w : words)
      if (w.from == k_person) keep_unconfirmed(reach, session.id, w);
  bool give_back = false;
  edit_turn(reach, session.id, [&](TurnRecord& turn) {
    turn.going_in.clear();
    if (outcome) {
      turn.failures = 0;
      return;
    }
    if (++turn.failures < k_attempts) return;
    turn.failures = 0;
    give_back = true;
    for (const QueuedWords& w : words)
      if (w.from == k_person) turn.given_back.push_back(w);
  });
  if (!outcome) {
    std::erase_if(words, [&](const QueuedWords& w) { return give_back && w.from == k_person; });
    if (auto queues = reach.waiting_words->lock()) wait_again_first(**queues, session.id, std::move(words), now_secs());
  }
  if (reach.sessions_changed) reach.sessions_changed();
}

// Whether the agent is waiting at this look and was at the one before; this look is kept for the
// next. A table that cannot be read lets no words in.
bool seen_waiting_twice(const ContinuityReach& reach, const std::string& id, bool waiting) {
  if (!reach.store) return false;
  auto seen = reach.store->seen_waiting.lock();
  if (!seen) return false;
  const bool before = std::exchange((**seen)[id], waiting);
  return waiting && before;
}

// After a delivery the agent must again be seen waiting twice before more words go in.
void forget_seen_waiting(const ContinuityReach& reach, const std::string& id) {
  if (!reach.store) return;
  if (auto seen = reach.store->seen_waiting.lock()) (**seen)[id] = false;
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
    if (is_held(reach, id)) continue;
    const auto session = find_session(*reach.sessions, id);
    if (!session) {
      // Words for a session the list no longer has are dropped; a list that cannot be read keeps them.
      if (!reach.sessions->poisoned()) (void)take_kept_words(reach, id);
      continue;
    }
    if (!session->live || in_paused_team(reach, *session)) continue;
    const bool waiting = activity->agent_between_steps(*reach.terminals, {session->id, session->agent, session->live});
    if (!seen_waiting_twice(reach, id, waiting)) continue;
    // Words typed in while the person is typing to the session would land in the middle of theirs.
    if (typed_recently(reach, id, now)) continue;
    if (auto box = input_box(reach, id); box && box->typist != Typist::system) {
      // The person is told what waits behind the words in the box; the card is answered once the
      // box is clear.
      if (reach.inbox)
        (void)raise_unsent_box_card(*reach.inbox, *session, box->text, box->typist, kept_words(reach, id).size());
      continue;
    }
    answer_unsent_card(reach, id);
    auto words = take_kept_words(reach, id);
    if (words.empty()) continue;
    deliver(reach, *session, std::move(words));
    forget_seen_waiting(reach, id);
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
