// file_goal: an orchestrator hands a piece of work to the orchestrator one tier below it.
#include <mutex>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "ide/board/goals.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/state/main_state.hpp"
#include "ide/state/snapshots.hpp"

namespace morvik::ide {
namespace {

using tool_bodies::Answer;

struct Target {
  std::string project;
  std::optional<std::string> repository;
  std::string name;  // as the answers call it
};

std::expected<Target, std::string> goal_target(const ToolCallContext& call) {
  const Session& caller = call.caller;
  if (caller.level == OrchestratorLevel::main) {
    auto named = required_text_argument_or(call.arguments, "project",
                                           "`project` is required: the project whose orchestrator takes this goal.");
    if (!named) return std::unexpected(std::move(named.error()));
    for (const Project& project : projects_in_scope(call.main, caller))
      if (text::ascii_lower(project.name) == text::ascii_lower(*named))
        return Target{project.name, std::nullopt, project.name + "'s orchestrator"};
    return std::unexpected("There is no project called \"" + *named + "\".");
  }
  if (caller.level == OrchestratorLevel::repository)
    return std::unexpected(
        "A repository's orchestrator files no goals below itself; it runs its own helpers. Work for "
        "another repository goes to " +
        caller.project.value_or("the project") + "'s orchestrator with message_agent.");
  if (!caller.project) return std::unexpected(std::string("This orchestrator speaks for no project."));
  auto named = required_text_argument_or(call.arguments, "repository",
                                         "`repository` is required: the repository whose own orchestrator takes this "
                                         "goal.");
  if (!named) return std::unexpected(std::move(named.error()));
  auto folder = repository_by_name(call.main, caller, *named);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return Target{*caller.project, *folder,
                std::string(fs::last_component(*folder).empty() ? *folder : fs::last_component(*folder)) +
                    "'s own orchestrator in " + *caller.project};
}

}  // namespace

namespace tool_bodies {

Answer file_goal(const ToolCallContext& call) {
  auto title = required_text_argument_or(call.arguments, "title", "`title` is required: the work, in one line.");
  if (!title) return std::unexpected(std::move(title.error()));
  auto done_when =
      required_text_argument_or(call.arguments, "done_when",
                                "`done_when` is required: what done looks like, so the target knows when to tell you.");
  if (!done_when) return std::unexpected(std::move(done_when.error()));
  auto target = goal_target(call);
  if (!target) return std::unexpected(std::move(target.error()));

  MainState& main = call.main;
  std::lock_guard<std::mutex> held(goals_lock());
  std::vector<Goal> goals = read_goals(main.data_folder);
  Goal goal{.id = "g-" + std::to_string(goals.size() + 1),
            .at = now_secs(),
            .from = call.caller.id,
            .from_signed = session_signature(main, call.caller),
            .project = target->project,
            .repository = target->repository,
            .title = *title,
            .done_when = *done_when};
  // Delivers to the seat's orchestrator; the sentence for the agent, or the delivery's refusal.
  auto deliver = [&](const Session& to) -> std::expected<DeliveryOutcome, std::string> {
    auto delivered = deliver_goal(main, goal, to);
    if (!delivered) return std::unexpected(std::move(delivered.error()));
    return delivered->outcome;
  };
  std::string answer;
  if (auto running = orchestrator_session_for_goal(*main.sessions, goal)) {
    auto outcome = deliver(*running);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    answer =
        *outcome == DeliveryOutcome::kept_while_held
            ? "Filed " + goal.id + " for " + target->name + " (" + running->id +
                  "): it is held, as the person has set it aside, and gets it when they bring it back."
            : "Filed " + goal.id + " and delivered it to " + target->name + " (" + running->id + "), at its next step.";
  } else if (target->repository) {
    return std::unexpected(std::string(
        "No orchestrator of its own is running in that repository, so nothing is filed: the work is yours to run "
        "there (open_session). A repository's own orchestrator is started when helpers' work there conflicts (#18), "
        "by the main orchestrator."));
  } else if (auto started = start_project_orchestrator(main, target->project); !started) {
    answer = "Filed " + goal.id + " and kept: " + target->name + " is not running and could not be started now (" +
             started.error() + "). It is delivered as soon as it is running.";
  } else if (auto now_running = orchestrator_session_for_goal(*main.sessions, goal)) {
    auto outcome = deliver(*now_running);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    answer = "Filed " + goal.id + ". " + *started + " The goal is given to it at its first step.";
  } else {
    answer =
        "Filed " + goal.id + " and kept: " + *started + " It is delivered as soon as " + target->name + " is running.";
  }
  goals.push_back(goal);
  if (auto saved = save_goals(main.data_folder, goals); !saved) return std::unexpected(std::move(saved.error()));
  goals_waiting() = true;
  return answer;
}

}  // namespace tool_bodies
}  // namespace morvik::ide
