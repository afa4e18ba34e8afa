#include "ide/screens/screen_watch.hpp"

#include <functional>
#include <set>

#include "common/clock.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/screens/provider_limit.hpp"
#include "ide/screens/screen_cards.hpp"
#include "ide/screens/screens_context.hpp"
#include "ide/screens/session_state_event.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/screen_prompt.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/typed_input.hpp"
#include "ide/terminal/typing.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::uint64_t k_full_review_every = 20;  // rounds: about 10 seconds
constexpr auto k_after_menu_limit = 10s;
constexpr auto k_still_for_waiting = 15s;

bool passed_more_than(TimePoint since, TimePoint now, std::chrono::steady_clock::duration span) {
  return now > since && now - since > span;
}

std::uint64_t change_count_of(ScreensContext& screens, std::string_view id) {
  const auto screen = find_terminal(*screens.terminals, id);
  if (!screen) return 0;
  auto guard = (*screen)->lock();
  return guard ? (**guard).change_count : 0;
}

void record(ScreensContext& screens, Event event) {
  if (screens.events) record_event(*screens.events, event);
}

// Step 2: the sessions whose screen may have changed, every 20th round all of them, and those whose
// choice card is missing from the screen.
void review_screens(ScreensContext& screens, const std::vector<Session>& sessions, TimePoint now) {
  ScreenWatchState& state = *screens.watch;
  for (const Session& session : sessions) {
    if (session.role == SessionRole::service || session.agent == AgentKind::shell) continue;
    const std::uint64_t count = change_count_of(screens, session.id);
    const auto last = state.last_change_counts.find(session.id);
    if (last != state.last_change_counts.end() && last->second == count && state.round % k_full_review_every != 0) {
      auto choices = state.screen_choices.lock();
      if (!choices) continue;
      const auto entry = (*choices)->find(session.id);
      if (entry == (*choices)->end() || !entry->second.missing_since) continue;
    }
    review_session_screen(screens, session.id, now);
    state.last_change_counts[session.id] = count;
  }
}

bool ready_for_words(ScreensContext& screens, const std::optional<Session>& session) {
  if (!session || !session->live) return false;
  const auto text = screen_tail_text(*screens.terminals, session->id);
  if (!text || read_screen_prompt(*text) || sign_in_prompt_agent(*text)) return false;
  return agent_activity_handle(*screens.watch)
      ->agent_between_steps(*screens.terminals, {session->id, session->agent, session->live});
}

void after_menu_event(ScreensContext& screens, std::string_view id, std::string label, std::string summary) {
  Event event = new_event("after-menu", std::move(summary));
  event.session = std::string(id);
  event.label = std::move(label);
  record(screens, std::move(event));
}

// Step 3: a start-up menu answered from its card; once the agent is ready two rounds in a row with
// the program's own words still in its box, Enter is pressed once.
void follow_up_start_up_menus(ScreensContext& screens, TimePoint now) {
  ScreenWatchState& state = *screens.watch;
  std::vector<std::string> ids;
  if (auto waits = state.after_menu_waits.lock()) {
    for (const auto& [id, wait] : **waits) ids.push_back(id);
  } else {
    return;
  }
  for (const std::string& id : ids) {
    const auto session = find_session(*screens.sessions, id);
    const bool ready = ready_for_words(screens, session);
    enum class Outcome { waiting, timed_out, ready } outcome = Outcome::waiting;
    {
      auto waits = state.after_menu_waits.lock();
      if (!waits) continue;
      const auto it = (*waits)->find(id);
      if (it == (*waits)->end()) continue;
      if (passed_more_than(it->second.answered_at, now, k_after_menu_limit)) {
        (*waits)->erase(it);
        outcome = Outcome::timed_out;
      } else if (ready) {
        if (++it->second.ready_rounds >= 2) {
          (*waits)->erase(it);
          outcome = Outcome::ready;
        }
      } else {
        it->second.ready_rounds = 0;
      }
    }
    const std::string label = session ? session->label : id;
    if (outcome == Outcome::timed_out) {
      after_menu_event(screens, id, label,
                       label +
                           ": its start-up menu was answered from its card, and it wasn't ready for its next "
                           "words within 10 s, so nothing was pressed.");
    }
    if (outcome != Outcome::ready) continue;
    const auto text = screen_tail_text(*screens.terminals, id);
    if (!text || line::is_blank(*text) || read_screen_prompt(*text) || sign_in_prompt_agent(*text)) continue;
    const auto lock = session_typing_lock(*screens.terminals, id);
    std::lock_guard hold(*lock);
    const auto screen = find_terminal(*screens.terminals, id);
    if (!screen) continue;
    const auto pending = pending_text_still_in_box(**screen);
    if (!pending) continue;
    const auto now_session = find_session(*screens.sessions, id);
    const std::string now_label = now_session ? now_session->label : id;
    if (auto entered = write_to_terminal(*screens.terminals, id, "\r")) {
      after_menu_event(screens, id, now_label,
                       now_label +
                           ": its start-up menu was answered from its card with the IDE's own words still "
                           "in its box, so Enter was pressed once to send them (…" +
                           std::string(line::last_chars(*pending, 60)) + ").");
    } else {
      after_menu_event(screens, id, now_label,
                       now_label +
                           ": the IDE's own words were still in its box after its start-up menu, and Enter "
                           "could not be pressed (" +
                           entered.error() + ").");
    }
  }
}

// Step 4: cards waiting on sessions that are gone.
void close_cards_of_ended_sessions(ScreensContext& screens, const std::vector<Session>& sessions) {
  std::set<std::string, std::less<>> ids;
  for (const Session& s : sessions) ids.insert(s.id);
  if (screens.cards) screens.cards->answer_cards_of_ended_sessions(ids);
}

// Step 7: while projects are held back, each agent with words waiting for it is told working when
// its screen changes after it was told waiting, and waiting once its screen stood still 15 s.
void tell_working_and_waiting(ScreensContext& screens, TimePoint now) {
  {
    auto held = screens.away->held_projects.lock();
    if (!held || (*held)->empty()) return;
  }
  std::vector<std::pair<std::string, std::size_t>> queued;
  if (screens.waiting_words) {
    for (const auto& [id, count] : screens.waiting_words()) {
      if (count > 0) queued.emplace_back(id, count);
    }
  }
  for (const auto& [id, count] : queued) {
    const auto session = find_session(*screens.sessions, id);
    if (!session || !session->live) continue;
    const auto screen = find_terminal(*screens.terminals, id);
    if (!screen) continue;
    const std::uint64_t fingerprint = std::hash<std::string>{}(terminal_screen_text(**screen, 40));
    std::optional<std::string> tell;
    {
      auto steps = screens.away->agent_steps.lock();
      if (!steps) continue;
      auto it = (*steps)->find(id);
      if (it == (*steps)->end()) {
        (*steps)->emplace(id, AgentStep{fingerprint, now, std::nullopt});
        continue;
      }
      AgentStep& step = it->second;
      if (step.fingerprint == fingerprint) {
        if (now >= step.since && now - step.since >= k_still_for_waiting && step.state != "waiting") {
          step.state = "waiting";
          tell = "waiting";
        }
      } else {
        step.fingerprint = fingerprint;
        step.since = now;
        if (!step.state) {
          step.state = "working";
        } else if (*step.state == "waiting") {
          step.state = "working";
          tell = "working";
        }
      }
    }
    if (!tell) continue;
    const bool working = *tell == "working";
    record(screens, new_session_state_event(working ? "agent-working" : "agent-waiting", *session,
                                            working ? session->label + " is working again."
                                                    : session->label + " finished its step and is waiting.",
                                            *tell, count));
  }
}

}  // namespace

void screen_watch_round(ScreensContext& screens, TimePoint now) {
  ScreenWatchState& state = *screens.watch;
  const std::vector<Session> sessions = sessions_snapshot(*screens.sessions);
  review_screens(screens, sessions, now);
  follow_up_start_up_menus(screens, now);
  if (state.round % k_full_review_every == 0) close_cards_of_ended_sessions(screens, sessions);
  std::vector<std::string> ids;
  for (const Session& s : sessions) ids.push_back(s.id);
  std::erase_if(state.last_change_counts,
                [&](const auto& entry) { return std::find(ids.begin(), ids.end(), entry.first) == ids.end(); });
  forget_ended_sessions(state, ids);
  tell_working_and_waiting(screens, now);
  ++state.round;
}

}  // namespace morvik::ide
