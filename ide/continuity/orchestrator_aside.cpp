#include "ide/continuity/orchestrator_aside.hpp"

#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/continuity/catch_up_digest.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/continuity/session_state_event.hpp"
#include "ide/inbox/person.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/sessions/team_pause.hpp"
#include "ide/state/main_state.hpp"
#include "ide/state/snapshots.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_set_aside_label = "When the orchestrator was set aside";

// A record of the project, by the person when they have said who they are.
Event project_event(MainState& main, std::string kind, std::string summary, std::string_view project,
                    const Clock& clock) {
  Event event = event_with_project(new_event(std::move(kind), std::move(summary), clock), std::string(project));
  return event_with_by(std::move(event), person_name(main.data_folder));
}

void record(MainState& main, const Event& event) {
  if (main.events) record_event(*main.events, event);
}

// Holds every live session of the project that is not held yet, each with a "held" record; how many
// became held.
std::size_t hold_project_sessions(MainState& main, const Project& project, const Clock& clock) {
  std::size_t held = 0;
  for (const Session& session : sessions_of_project(*main.sessions, project)) {
    if (!session.live || !hold_helper(main, session.id)) continue;
    ++held;
    record(main,
           new_session_state_event(
               "held", session,
               session.label + " is held: it finishes the step it is on, then waits; nothing new is typed into it.",
               "held", 0, clock));
  }
  return held;
}

std::string plain_on_summary(std::string_view project, std::size_t held, const std::optional<std::string>& failure) {
  std::string summary = "The orchestrator was set aside in " + std::string(project) + ": a plain IDE.";
  if (held > 0) summary += " " + std::to_string(held) + " agent(s) finish their step, then wait.";
  if (failure) summary += " No checkpoint could be taken (" + *failure + "); the journal still records what happens.";
  return summary;
}

std::string plain_on_payload(const std::optional<std::string>& checkpoint, std::size_t held) {
  json::Writer payload;
  payload.begin_object();
  payload.key("checkpoint");
  if (checkpoint)
    payload.string(*checkpoint);
  else
    payload.null();
  payload.key("held");
  payload.number(static_cast<std::uint64_t>(held));
  payload.end_object();
  return payload.take();
}

}  // namespace

std::expected<SetAsideMarker, std::string> set_orchestrator_aside(MainState& main, std::string_view project,
                                                                  const Clock& clock) {
  auto found = find_project(main, project);
  if (!found) return std::unexpected(std::move(found.error()));
  if (is_set_aside(*main.set_aside, project)) {
    if (auto marker = shared_cache_get(*main.set_aside, project)) return *marker;
  }

  SetAsideMarker marker{.at = now_secs(clock), .checkpoint = std::nullopt};
  std::optional<std::string> failure;
  if (auto checkpoint = create_checkpoint(main, project, k_set_aside_label, true, clock))
    marker.checkpoint = std::move(checkpoint->id);
  else
    failure = std::move(checkpoint.error());

  std::vector<std::string> folders;
  for (const Repository& repository : found->repositories) folders.push_back(repository.path);
  record_plain_project(*main.set_aside, found->name, marker, std::move(folders));

  const std::size_t held = hold_project_sessions(main, *found, clock);
  catch_up_digest(main, *found);

  Event plain_on = project_event(main, "plain-on", plain_on_summary(project, held, failure), project, clock);
  plain_on.payload = plain_on_payload(marker.checkpoint, held);
  record(main, plain_on);
  return marker;
}

}  // namespace morvik::ide
