/*
 * Gathers what the screen readers, the inbox and continuity use of a main state into one object
 * for each, made of handles copied from the state and callbacks into its sessions. The handles are
 * copied when the object is made, so a store the state is given later does not appear in it. The
 * callbacks look the state up again on each call and do nothing, or answer with an error or an
 * empty value, once it is gone. The objects nest: continuity's reach holds an inbox reach, which
 * holds a screens context.
 */
#include "ide/app/main_state_reaches.hpp"

#include "ide/app/main_state.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_screen_cards.hpp"
#include "ide/screens/plain_terminal.hpp"
#include "ide/screens/screens_context.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

// Answered by the roads that return an expected value; the others have no room for a sentence and
// give false, zero or something empty.
constexpr std::string_view k_unavailable = "the program's state is unavailable";

// A handle on the main state for the callbacks made over it: weak once the state knows its own
// handle; plain for a state made by hand without one, which outlives what is made over it.
class StateHandle {
 public:
  // The choice is made once, here: a handle made before `self` is filled stays plain even if the
  // slot is filled afterwards.
  explicit StateHandle(MainState& main) : plain_(main.self.get() ? nullptr : &main) {
    if (const auto* weak = main.self.get()) weak_ = *weak;
  }
  // The plain case shares ownership with an empty pointer, so the result is not null yet keeps
  // nothing alive. In the weak case the result is a strong hold, and the state cannot be destroyed
  // while the caller keeps it.
  std::shared_ptr<MainState> lock() const {
    return plain_ ? std::shared_ptr<MainState>(std::shared_ptr<MainState>(), plain_) : weak_.lock();
  }

 private:
  std::weak_ptr<MainState> weak_;
  // Null exactly when `weak_` is the one to use.
  MainState* plain_;
};

// Each road captures its own copy of the handle and locks it for the length of one call. Capturing
// a strong pointer instead would keep the state alive for as long as the roads exist.
SessionRoads session_roads(MainState& main) {
  const StateHandle state(main);
  SessionRoads roads;
  roads.type = [state](std::string_view session, std::string_view from,
                       std::string_view words) -> std::expected<SendOutcome, std::string> {
    auto m = state.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    return type_into_session(*m->sessions_context, session, from, words);
  };
  // With the state gone the words are not queued anywhere, and 0 is the only sign of it.
  roads.keep = [state](std::string_view session, std::string_view from, std::string_view words) -> std::size_t {
    auto m = state.lock();
    return m ? enqueue_session_words(*m->sessions_context, session, from, words) : 0;
  };
  roads.kept = [state](std::string_view session) -> std::size_t {
    auto m = state.lock();
    return m ? pending_session_words(*m->sessions_context, session).size() : 0;
  };
  roads.held = [state](std::string_view session) {
    auto m = state.lock();
    return m && is_helper_held(*m->sessions_context, session);
  };
  roads.input_box = [state](std::string_view session) -> std::optional<InputBox> {
    auto m = state.lock();
    return m ? session_input_box(*m->sessions_context, session) : std::nullopt;
  };
  roads.resume = [state](std::string_view session, std::uint16_t cols, std::uint16_t rows,
                         const AccountEnv& accounts) -> std::expected<Session, std::string> {
    auto m = state.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    return resume_agent_session(*m->sessions_context, session, cols, rows, std::nullopt, accounts);
  };
  // If the state is gone, `tell` is not called and the caller hears nothing, so it must not count
  // on being told.
  roads.when_chat_ready = [state](const std::string& session, const std::function<void()>& tell) {
    if (auto m = state.lock())
      deliver_when_chat_ready(*m->sessions_context, session, {},
                              [&](const std::string&, const std::string&) { tell(); });
  };
  return roads;
}

}  // namespace

ScreensContext screens_context_of(MainState& main) {
  ScreensContext screens;
  screens.terminals = main.terminals;
  screens.sessions = main.sessions;
  screens.watch = main.screen_watch;
  screens.away = main.away;
  screens.events = main.events;
  screens.accounts = main.accounts;
  // Without an inbox `cards` keeps its default, and no null inbox is handed on.
  if (main.inbox) screens.cards = inbox_screen_cards(main.inbox, main.events);
  // Counted anew on each call, unlike the handles above. A session with three waiting entries
  // gives 3; one without a list is absent from the map rather than listed as 0.
  screens.waiting_words = [state = StateHandle(main)] {
    std::map<std::string, std::size_t> counts;
    if (auto m = state.lock()) {
      // `words` keeps the table locked while the sizes are copied, so the caller reads plain
      // numbers without a lock. A poisoned lock skips the loop, so an empty map does not prove
      // that nothing waits.
      if (auto words = m->sessions_context->waiting_words.lock()) {
        for (const auto& [id, list] : **words) counts[id] = list.size();
      }
    }
    return counts;
  };
  return screens;
}

std::shared_ptr<InboxReach> inbox_reach_of(MainState& main) {
  auto reach = std::make_shared<InboxReach>();
  reach->data_folder = main.data_folder;
  reach->inbox = main.inbox;
  reach->events = main.events;
  reach->sessions = main.sessions;
  reach->terminals = main.terminals;
  reach->projects = main.projects;
  reach->accounts = main.accounts;
  reach->set_aside = main.set_aside;
  reach->session_tables = main.session_tables;
  reach->transcripts = main.transcripts;
  reach->screens = std::make_shared<ScreensContext>(screens_context_of(main));
  reach->roads = session_roads(main);
  // The projects' context is a part of the main state: the reach holds the state while it holds it,
  // as the registry's parts of it do.
  const StateHandle state(main);
  // With a plain handle `m` owns nothing, so this pointer keeps nothing alive either and the state
  // has to outlive the reach. With a weak one it counts as a holder of the whole state, so a reach
  // stored inside the state would keep both alive for good.
  if (auto m = state.lock()) reach->projects_context = std::shared_ptr<ProjectsContext>(m, &m->projects_context);
  return reach;
}

std::shared_ptr<ContinuityReach> continuity_reach_of(MainState& main) {
  auto reach = std::make_shared<ContinuityReach>();
  reach->data_folder = main.data_folder;
  reach->events = main.events;
  reach->sessions = main.sessions;
  reach->inbox = main.inbox;
  reach->projects = main.projects;
  reach->set_aside = main.set_aside;
  reach->conduct = main.conduct;
  reach->away = main.away;
  reach->terminals = main.terminals;
  reach->screen_watch = main.screen_watch;
  reach->session_tables = main.session_tables;
  reach->landing = main.landing;
  reach->checkpoints_file = main.checkpoints_file;
  reach->sessions_changed = main.sessions_changed;
  reach->store = main.continuity;
  // Built anew on each call: two continuity reaches share the stores, but not the inbox reach
  // object.
  reach->inbox_reach = inbox_reach_of(main);
  const StateHandle state(main);
  if (auto m = state.lock()) {
    // Points at the sessions' own table, lock included, so both sides exclude each other; a copy
    // would drift apart. Holding `m` is enough, because `sessions_context` is const in the state
    // and cannot be replaced under the pointer.
    reach->waiting_words = std::shared_ptr<sync::Poisonable<WordsBySession>>(m, &m->sessions_context->waiting_words);
    reach->held_back = std::shared_ptr<sync::Poisonable<std::set<std::string>>>(m, &m->sessions_context->held_back);
  }
  ContinuityRoads& roads = reach->roads;
  roads.hold = [state](std::string_view session) {
    auto m = state.lock();
    return m && hold_helper(*m->sessions_context, session);
  };
  roads.release = [state](std::string_view session) -> std::expected<std::size_t, std::string> {
    auto m = state.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    return deliver_held_messages(*m->sessions_context, session);
  };
  // False also stands for a state that is gone, here and in the next road.
  roads.team_paused = [state](std::string_view project) {
    auto m = state.lock();
    return m && team_pause_of(*m->sessions_context, project).has_value();
  };
  roads.helper_of_paused_team = [state](const Session& session) {
    auto m = state.lock();
    return m && helper_of_paused_team(*m->sessions_context, session);
  };
  roads.held_with_words = [state] {
    auto m = state.lock();
    return m ? held_sessions_with_words(*m->sessions_context) : std::vector<HeldEntry>{};
  };
  roads.kept = [state](std::string_view session) {
    auto m = state.lock();
    return m ? pending_session_words(*m->sessions_context, session) : std::vector<QueuedWords>{};
  };
  roads.take_kept = [state](std::string_view session) {
    auto m = state.lock();
    return m ? take_pending_session_words(*m->sessions_context, session) : std::vector<QueuedWords>{};
  };
  return reach;
}

}  // namespace morvik::ide
