#pragma once
// The person's standing word on how a project's team behaves, kept in `conduct.json`: whether its
// team is paused (by whom, since when), and whether its orchestrator is woken when its helpers
// finish. A paused team hands out no new work: its live helpers are held, so words for them wait
// instead of being typed in, and resuming gives each helper the pause held the words kept for it.
//
// The conduct's changes and saves are serialised; the held-helpers set and the pause holds each have
// their own lock, taken after the conduct's is released. Safe from any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json/fwd.hpp"
#include "ide/sessions/conduct.hpp"

namespace morvik::ide {

struct SessionsContext;
struct Session;

// What the conduct commands answer for one project: {"paused": null or {"at", "by"}, "waking"}.
struct ConductView {
  std::optional<Pause> paused;
  bool waking = true;
};
const json::Record<ConductView>& json_codec(json::Tag<ConductView>);

// `conduct_view`: the project's view; the defaults when the conduct cannot be read.
ConductView conduct_view(SessionsContext& context, std::string_view project);

// `conduct_set_waking`: `on` wakes the project's orchestrator when its helpers finish, off keeps it
// quiet. "the conduct is unavailable"; the save's sentences (the change stays in memory then).
std::expected<ConductView, std::string> conduct_set_waking(SessionsContext& context, std::string_view project, bool on);

// `team_pause`: pauses (holding the project's live helpers) or resumes (giving the helpers that
// pause held their kept words, unless the project's orchestrator is set aside), and records
// "paused" or "resumed". Asking for what already holds changes nothing and records nothing.
std::expected<ConductView, std::string> team_pause(SessionsContext& context, std::string_view project, bool on);

// Adds the session to the held helpers; true when it was not held before (the interface is told).
bool hold_helper(SessionsContext& context, std::string_view id);

// Whether the session is in the held set; false when the set's lock is poisoned.
bool is_helper_held(SessionsContext& context, std::string_view id);

// Releases a held helper and hands the words kept for it to a typist thread of its own: the number
// handed over, 0 when none were kept or when its input box holds words the system did not type
// (they stay kept). "the session list is unavailable"; "there is no session {id}"; "{label} has
// ended, so the {k} message(s) kept for it could not be given to it".
std::expected<std::size_t, std::string> deliver_held_messages(SessionsContext& context, std::string_view id);

// The first project, in the project list's order, that holds the repository and whose team is
// paused, with its pause.
std::optional<std::pair<std::string, Pause>> team_pause_for_repository(SessionsContext& context, std::string_view path);

// Whether the session is a helper of a paused team: an agent or a reader whose repository belongs to
// a paused project. Words for it are not typed in while this holds.
bool helper_of_paused_team(SessionsContext& context, const Session& session);

// The project's pause, or none when its team runs (or the table cannot be read).
std::optional<Pause> team_pause_of(SessionsContext& context, std::string_view project);

}  // namespace morvik::ide
