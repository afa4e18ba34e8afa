/*
 * Pauses and resumes a project's team and holds back or releases its helpers' words. A pause is
 * first written to the conduct and saved; only then are the live helpers put in the held set, and
 * those newly added are remembered under the project. Resuming clears the pause first, then takes
 * that list and hands each helper its waiting words on a thread of its own. The questions about a
 * pause all end in one lookup in the conduct's paused table, by project name.
 */
#include "ide/sessions/team_pause.hpp"

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/unicode.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

const std::string k_unavailable = "the conduct is unavailable";

bool is_project_set_aside(SessionsContext& context, std::string_view project) {
  // A table that cannot be locked counts as not set aside.
  auto plain = context.set_aside->plain.lock();
  return plain && (*plain)->contains(project);
}

// The live helpers whose projects in scope include the project.
std::vector<std::string> helpers_of(SessionsContext& context, std::string_view project) {
  std::vector<std::string> ids;
  for (const Session& s : sessions_snapshot(*context.sessions)) {
    if (!s.live || s.role != SessionRole::agent) continue;
    for (const Project& p : session_projects_in_scope(context, s)) {
      if (p.name == project) {
        // One match is enough; going on could list the same helper twice.
        ids.push_back(s.id);
        break;
      }
    }
  }
  return ids;
}

// Holds the conduct's change lock and makes one change to it, then saves; "the conduct is
// unavailable" when a table is poisoned (nothing changes then).
template <class Change>
std::expected<bool, std::string> change_conduct(ConductStore& store, Change change) {
  // Held over the check, the change and the save, so two changes cannot interleave or save out of
  // order. `change` answers whether it altered anything; on false the save is skipped and false is
  // returned, which is not an error.
  std::lock_guard changing(store.changing);
  if (store.paused.poisoned() || store.quiet.poisoned()) return std::unexpected(k_unavailable);
  if (!change(store)) return false;
  if (auto saved = save_conduct(store); !saved) return std::unexpected(std::move(saved.error()));
  return true;
}

}  // namespace

const json::Record<ConductView>& json_codec(json::Tag<ConductView>) {
  static const auto codec = json::record<ConductView>("ConductView")
                                .field("paused", &ConductView::paused, json::defaulted)
                                .field("waking", &ConductView::waking);
  return codec;
}

ConductView conduct_view(SessionsContext& context, std::string_view project) {
  ConductView view;
  if (!context.conduct) return view;
  view.paused = team_pause_of(context, project);
  // When the quiet table cannot be locked, `waking` keeps its default of true.
  if (auto quiet = context.conduct->quiet.lock()) view.waking = !(*quiet)->contains(std::string(project));
  return view;
}

std::expected<ConductView, std::string> conduct_set_waking(SessionsContext& context, std::string_view project,
                                                           bool on) {
  if (!context.conduct) return std::unexpected(k_unavailable);
  auto changed = change_conduct(*context.conduct, [&](ConductStore& store) {
    // Used without a test because `change_conduct` has already turned away poisoned tables. The
    // table lists the quiet projects, so turning waking on erases the name. It answers true even
    // when the name was already so, and therefore saves each time.
    auto quiet = store.quiet.lock();
    if (on)
      (*quiet)->erase(std::string(project));
    else
      (*quiet)->insert(std::string(project));
    return true;
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return conduct_view(context, project);
}

std::expected<ConductView, std::string> team_pause(SessionsContext& context, std::string_view project, bool on) {
  if (!context.conduct) return std::unexpected(k_unavailable);
  const std::string name = person_name(context.data_folder);
  // A name of nothing but white space would leave a gap in the summary and the pause record.
  const std::string by = text::trim_white_space(name).empty() ? std::string("the person") : name;
  auto changed = change_conduct(*context.conduct, [&](ConductStore& store) {
    auto paused = store.paused.lock();
    const bool is_paused = (*paused)->contains(std::string(project));
    // Repeating a pause keeps its first time and name, and ends below before any helper is touched
    // or event recorded.
    if (on == is_paused) return false;
    if (on)
      (**paused)[std::string(project)] = Pause{now_secs(), by};
    else
      (*paused)->erase(std::string(project));
    return true;
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed) return conduct_view(context, project);

  // Gathered after the pause is stored and outside the conduct's locks. Helpers are those live at
  // this moment.
  const auto helpers = helpers_of(context, project);
  std::string summary;
  if (on) {
    std::vector<std::string> held;
    for (const std::string& id : helpers)
      if (hold_helper(context, id)) held.push_back(id);
    if (auto holds = context.pause_holds.lock()) (**holds)[std::string(project)] = std::move(held);
    const bool one = helpers.size() == 1;
    summary = "Everyone in " + std::string(project) + " paused by " + by +
              ": no new work is handed out until they resume. " + std::to_string(helpers.size()) + " " +
              (one ? "helper is held" : "helpers are held") + " where " + (one ? "it is" : "they are") + ".";
  } else {
    std::vector<std::string> held;
    // The list is taken out under the lock and worked through after it is released, since delivery
    // takes other locks and may start threads. Erasing it means one pause's holds are used once.
    if (auto holds = context.pause_holds.lock()) {
      if (auto found = (*holds)->find(std::string(project)); found != (*holds)->end()) {
        held = std::move(found->second);
        (*holds)->erase(found);
      }
    }
    std::size_t given = 0;
    // For a set-aside project nothing is delivered and the count stays 0.
    if (!is_project_set_aside(context, project)) {
      for (const std::string& id : held)
        if (auto n = deliver_held_messages(context, id)) given += *n;
    }
    summary = "Everyone in " + std::string(project) + " resumed by " + by + ". " + std::to_string(given) +
              " message(s) kept for the helpers were given to them.";
  }
  if (context.events) {
    Event event = event_with_project(new_event(on ? "paused" : "resumed", summary), std::string(project));
    record_event(*context.events, event_with_by(std::move(event), by));
  }
  return conduct_view(context, project);
}

bool hold_helper(SessionsContext& context, std::string_view id) {
  bool added = false;
  if (auto held = context.held_back.lock()) added = (*held)->insert(std::string(id)).second;
  // Told after the set's lock is released, and only when the set really grew.
  if (added) context.sessions_changed();
  return added;
}

bool is_helper_held(SessionsContext& context, std::string_view id) {
  auto held = context.held_back.lock();
  return held && (*held)->contains(std::string(id));
}

std::expected<std::size_t, std::string> deliver_held_messages(SessionsContext& context, std::string_view id) {
  {
    // The block ends the lock before the words are taken and the interface is told. Erasing an id
    // that is not held does nothing.
    auto held = context.held_back.lock();
    if (!held) return std::unexpected(std::string("the session list is unavailable"));
    (*held)->erase(std::string(id));
  }
  auto words = take_pending_session_words(context, id);
  context.sessions_changed();
  if (words.empty()) return 0;
  const auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  if (!session->live) {
    return std::unexpected(session->label + " has ended, so the " + std::to_string(words.size()) +
                           " message(s) kept for it could not be given to it");
  }
  // Typing now would mix with what someone else has in the input box, so the words go back in the
  // queue in their order and 0 is returned. The helper is still released from the held set.
  if (auto box = session_input_box(context, id); box && box->typist != Typist::system) {
    for (const QueuedWords& w : words) (void)enqueue_session_words(context, id, w.from, w.text);
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> held;
  for (QueuedWords& w : words) held.emplace_back(std::move(w.from), std::move(w.text));
  // Counted before `held` is moved into the thread. It tells how many messages were handed over,
  // not that they have been typed.
  const std::size_t count = held.size();
  // The thread can outlast this call, so it needs an owning handle; the reference `context` alone
  // would not keep the context alive.
  auto alive = context.shared();
  if (!alive) return std::unexpected(std::string("the session list is unavailable"));
  // Everything is captured by value: the session is a copy from before the thread began, so later
  // changes to the list do not show in it.
  runtime::spawn_thread("held words", [alive, session = *session, held = std::move(held)] {
    const auto reader = session_transcript_source(*alive, session);
    type_held_messages({alive->terminals, alive->events}, session.id, session.agent, reader.get(), held);
  });
  return count;
}

std::optional<std::pair<std::string, Pause>> team_pause_for_repository(SessionsContext& context,
                                                                       std::string_view path) {
  if (!context.projects) return std::nullopt;
  auto projects = context.projects->projects_snapshot();
  if (!projects) return std::nullopt;
  for (const Project& p : *projects) {
    for (const Repository& r : p.repositories) {
      // Paths are compared without regard to case.
      if (!fs::same_path_nocase(r.path, path)) continue;
      if (auto pause = team_pause_of(context, p.name)) return std::pair{p.name, *pause};
      // The pause belongs to the project, so after one matching repository its others need no
      // look; the search goes on with the next project, which may hold the same repository and be
      // paused.
      break;
    }
  }
  return std::nullopt;
}

bool helper_of_paused_team(SessionsContext& context, const Session& session) {
  // Other roles, an orchestrator among them, are never held up by a pause here.
  if (session.role != SessionRole::agent && session.role != SessionRole::reader) return false;
  return team_pause_for_repository(context, session.repo_path).has_value();
}

std::optional<Pause> team_pause_of(SessionsContext& context, std::string_view project) {
  if (!context.conduct) return std::nullopt;
  auto paused = context.conduct->paused.lock();
  if (!paused) return std::nullopt;
  const auto found = (*paused)->find(std::string(project));
  if (found == (*paused)->end()) return std::nullopt;
  // Returns a copy, as the entry may be erased once the lock is released.
  return found->second;
}

}  // namespace morvik::ide
