/*
 * Builds the landing's context by sharing the stores of the sessions' context and adding the parts
 * given. It also makes the function that compares one session's work with the checkpoint taken
 * when its project was set aside. That function holds its own shared pointers, so it can be called
 * after the sessions' context object is gone.
 */
#include "ide/continuity/landing_context_make.hpp"

#include <algorithm>

#include "ide/continuity/checkout_overlaps.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

std::shared_ptr<LandingContext> make_landing_context(const SessionsContext& sessions, LandingContextParts parts) {
  auto landing = std::make_shared<LandingContext>();
  landing->data_folder = sessions.data_folder;
  landing->projects = sessions.projects;
  landing->sessions = sessions.sessions;
  landing->terminals = sessions.terminals;
  landing->inbox = std::move(parts.inbox);
  landing->events = sessions.events;
  landing->emitter = sessions.emitter;
  // The path is copied here because the function below takes the original by move; the two must
  // stay in this order.
  landing->checkpoints = std::make_shared<CheckpointsStore>(parts.checkpoints_file);
  landing->sessions_changed = sessions.sessions_changed;
  landing->tell_session = std::move(parts.tell_session);
  landing->same_lines_as_person = [set_aside = sessions.set_aside, projects = sessions.projects,
                                   registry = sessions.sessions, file = std::move(parts.checkpoints_file)](
                                      std::string_view project, std::string_view session) {
    // An empty list can mean no shared lines, but also a project that is not set aside or a list
    // that could not be read.
    std::vector<std::string> paths;
    if (!set_aside || !projects) return paths;
    const auto marker = shared_cache_get(*set_aside, project);
    if (!marker) return paths;
    const auto listed = projects->projects_snapshot();
    if (!listed) return paths;
    const auto found = std::ranges::find(*listed, project, &Project::name);
    if (found == listed->end()) return paths;
    // The overlaps are worked out for the project's agents together and then narrowed to the
    // session asked about. Files changed by both sides on different lines are left out.
    for (const auto& [agent, overlap] : overlaps_with_checkout(*registry, file, *found, marker->checkpoint))
      if (agent.id == session)
        for (const OverlapFile& changed : overlap.files)
          if (changed.same_lines) paths.push_back(changed.path);
    return paths;
  };
  return landing;
}

}  // namespace morvik::ide
