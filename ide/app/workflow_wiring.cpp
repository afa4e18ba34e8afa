#include "ide/app/workflow_wiring.hpp"

#include <algorithm>

#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/continuity/checkout_overlaps.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

void fill_landing_context(const std::shared_ptr<MainState>& shared) {
  MainState& main = *shared;
  if (main.landing) return;
  auto landing = std::make_shared<LandingContext>();
  landing->data_folder = main.data_folder;
  landing->projects = main.projects;
  landing->sessions = main.sessions;
  landing->terminals = main.terminals;
  landing->inbox = main.inbox;
  landing->events = main.events;
  landing->emitter = main.emitter;
  landing->checkpoints = std::make_shared<CheckpointsStore>(main.checkpoints_file);
  landing->sessions_changed = main.sessions_changed;
  landing->tell_session = [weak = std::weak_ptr<MainState>(shared)](std::string_view session, std::string_view from,
                                                                    std::string_view words) {
    if (auto alive = weak.lock()) (void)deliver_to_session(*make_inbox_reach(alive), session, from, words);
  };
  landing->same_lines_as_person = [set_aside = main.set_aside, projects = main.projects, sessions = main.sessions,
                                   file = main.checkpoints_file](std::string_view project, std::string_view session) {
    std::vector<std::string> paths;
    if (!set_aside || !projects) return paths;
    const auto marker = shared_cache_get(*set_aside, project);
    if (!marker) return paths;
    const auto listed = projects->projects_snapshot();
    if (!listed) return paths;
    const auto found = std::ranges::find(*listed, project, &Project::name);
    if (found == listed->end()) return paths;
    for (const auto& [agent, overlap] : overlaps_with_checkout(*sessions, file, *found, marker->checkpoint))
      if (agent.id == session)
        for (const OverlapFile& changed : overlap.files)
          if (changed.same_lines) paths.push_back(changed.path);
    return paths;
  };
  main.landing = std::move(landing);
}

}  // namespace morvik::ide
