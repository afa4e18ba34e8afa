/*
 * Keeps messages for each session in the context's waiting_words table, keyed by session id, and
 * reports where a session's words stand. Queueing, and stopping then sending, both trim the text,
 * refuse blanks, pass through enqueue_session_words and answer with a fresh TurnView. That view is
 * gathered from the waiting words, the turn records, the unconfirmed table and the terminal
 * screen, one after another. Readers copy a list out and the take functions empty it, so callers
 * work on their own lists after the lock is released.
 */
#include "ide/sessions/message_queue.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/busy_markers.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/typed_input.hpp"

namespace morvik::ide {
namespace {

// This label is stored as the sender and compared again in unqueue_session_words, so queueing and
// removal must share the same constant.
constexpr std::string_view k_person = "the person";

// The member pointer lets one lookup serve both going_in and given_back. It uses find, so asking
// about a session without a record adds no record.
std::vector<QueuedWords> turn_list(SessionsContext& context, std::string_view id,
                                   std::vector<QueuedWords> TurnRecord::*list) {
  auto turns = context.session_tables->turns.lock();
  // A lock that cannot be had reads as an empty list, so the view still builds.
  if (!turns) return {};
  const auto found = (*turns)->find(std::string(id));
  return found == (*turns)->end() ? std::vector<QueuedWords>{} : found->second.*list;
}

std::vector<QueuedWords> unconfirmed_words(SessionsContext& context, std::string_view id) {
  auto unconfirmed = context.session_tables->unconfirmed.lock();
  if (!unconfirmed) return {};
  const auto found = (*unconfirmed)->find(std::string(id));
  return found == (*unconfirmed)->end() ? std::vector<QueuedWords>{} : found->second;
}

bool system_text_in_box(SessionsContext& context, std::string_view id) {
  const auto screen = find_terminal(*context.terminals, id);
  return screen && pending_text_still_in_box(**screen).has_value();
}

}  // namespace

// The codec is built on the first call and kept for the life of the program, which is what makes
// returning a reference sound.
const json::Record<TurnView>& json_codec(json::Tag<TurnView>) {
  static const auto codec = json::record<TurnView>("TurnView")
                                .field("betweenSteps", &TurnView::between_steps)
                                .field("held", &TurnView::held)
                                .field("goingIn", &TurnView::going_in)
                                .field("givenBack", &TurnView::given_back)
                                .field("waitingInBox", &TurnView::waiting_in_box)
                                .field("unconfirmed", &TurnView::unconfirmed);
  return codec;
}

// The parts are read under separate locks, so this is no single snapshot: a change made between
// two reads shows up in the later ones.
std::expected<TurnView, std::string> build_turn_view(SessionsContext& context, std::string_view id) {
  const auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  TurnView view;
  view.between_steps = agent_activity_handle(*context.screen_watch)
                           ->agent_between_steps(*context.terminals, {session->id, session->agent, session->live});
  view.held = pending_session_words(context, id);
  view.going_in = turn_list(context, id, &TurnRecord::going_in);
  view.given_back = turn_list(context, id, &TurnRecord::given_back);
  view.waiting_in_box = system_text_in_box(context, id);
  view.unconfirmed = unconfirmed_words(context, id);
  return view;
}

std::expected<TurnView, std::string> queue_session_words(SessionsContext& context, std::string_view id,
                                                         std::string_view text, bool typed) {
  // Trimming touches the ends alone: " one " becomes "one", while "two  words" keeps both inner
  // spaces.
  const std::string words(text::trim_white_space(text));
  if (words.empty()) return std::unexpected(std::string("Say something first."));
  const auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  if (!session->live) return std::unexpected(session->label + " has ended; start a new session to continue its work");
  (void)enqueue_session_words(context, id, k_person, words);
  // The same trimmed text goes to the queue and to the sayings, so a later removal can find the
  // saying by its text.
  if (typed) remember_person_said(context.session_tables->person_said, id, words, now_secs());
  return build_turn_view(context, id);
}

// Removal goes by position because two held messages may have equal text.
std::expected<TurnView, std::string> unqueue_session_words(SessionsContext& context, std::string_view id,
                                                           std::uint64_t index) {
  std::optional<QueuedWords> removed;
  if (auto held = context.waiting_words.lock()) {
    const auto found = (*held)->find(std::string(id));
    // The bound is checked before the index is used or cast; with four messages, 3 is the last
    // that passes.
    if (found != (*held)->end() && index < found->second.size()) {
      removed = std::move(found->second[index]);
      found->second.erase(found->second.begin() + static_cast<std::ptrdiff_t>(index));
      // Dropping the emptied list keeps a session without words out of the table.
      if (found->second.empty()) (*held)->erase(found);
    }
  }
  // An unavailable lock, a session with no words and an index past the end all arrive here.
  if (!removed) return std::unexpected(std::string("That was already delivered."));
  // The lock's scope has closed by now, so a listener can read the queue from this call.
  context.sessions_changed();
  if (removed->from == k_person) forget_person_said(context.session_tables->person_said, id, removed->text);
  return build_turn_view(context, id);
}

std::expected<TurnView, std::string> stop_turn_and_send(SessionsContext& context, std::string_view id,
                                                        std::string_view text, bool typed) {
  const std::string words(text::trim_white_space(text));
  if (words.empty()) return std::unexpected(std::string("Say something first."));
  // There is no registry lookup first: a missing session shows up as the terminal's own write
  // error, returned before the queue changes.
  if (auto stopped = write_to_terminal(*context.terminals, id, "\x1b"); !stopped)
    return std::unexpected(std::move(stopped.error()));
  (void)enqueue_session_words(context, id, k_person, words);
  if (typed) remember_person_said(context.session_tables->person_said, id, words, now_secs());
  return build_turn_view(context, id);
}

std::vector<QueuedWords> take_given_back(SessionsContext& context, std::string_view id) {
  auto turns = context.session_tables->turns.lock();
  if (!turns) return {};
  const auto found = (*turns)->find(std::string(id));
  if (found == (*turns)->end()) return {};
  // The list is swapped for an empty one under the lock, so no two callers get the same words. The
  // record stays because it also holds going_in.
  return std::exchange(found->second.given_back, {});
}

std::size_t enqueue_session_words(SessionsContext& context, std::string_view session_id, std::string_view from,
                                  std::string_view words) {
  std::size_t count = 0;
  if (auto held = context.waiting_words.lock()) {
    // Indexing creates the list on a session's first message. Neither the id nor the text is
    // checked here; that is left to callers.
    auto& list = (**held)[std::string(session_id)];
    list.push_back(QueuedWords{actor_label(from), std::string(words), now_secs()});
    count = list.size();
  }
  // Listeners are told even when the lock failed and the count is 0.
  context.sessions_changed();
  return count;
}

std::vector<QueuedWords> pending_session_words(SessionsContext& context, std::string_view session_id) {
  auto held = context.waiting_words.lock();
  if (!held) return {};
  const auto found = (*held)->find(std::string(session_id));
  return found == (*held)->end() ? std::vector<QueuedWords>{} : found->second;
}

std::vector<QueuedWords> take_pending_session_words(SessionsContext& context, std::string_view id) {
  auto words = context.waiting_words.lock();
  if (!words) return {};
  auto found = (*words)->find(std::string(id));
  if (found == (*words)->end()) return {};
  // The list is moved out before the erase, which would destroy it.
  auto taken = std::move(found->second);
  (*words)->erase(found);
  return taken;
}

std::optional<InputBox> session_input_box(SessionsContext& context, std::string_view session_id) {
  const auto session = find_session(*context.sessions, session_id);
  // The agent kind is tested before the screen is read, and the terminals pointer before it is
  // dereferenced below.
  if (!session || session->agent != AgentKind::claude || !context.terminals) return std::nullopt;
  const auto screen = find_terminal(*context.terminals, session_id);
  if (!screen) return std::nullopt;
  return read_input_box(**screen);
}
}  // namespace morvik::ide
