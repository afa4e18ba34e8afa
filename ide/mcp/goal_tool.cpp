// file_goal: an orchestrator hands a piece of work to the orchestrator one tier below it.
#include <mutex>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "ide/board/goals.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

using namespace tool_bodies;

// The last two fields hold either the text or its refusal, because which of them is needed depends
// on the caller's level. goal_target raises the refusal of the one it needs, so a project's
// orchestrator is not refused for leaving out `project`.
struct GoalArgs {
  std::string title;
  std::string done_when;
  std::expected<std::string, std::string> project;     // the main orchestrator's
  std::expected<std::string, std::string> repository;  // a project orchestrator's
};
const json::Record<GoalArgs>& json_codec(json::Tag<GoalArgs>) {
  // Built once and returned by reference. Each refusal belongs to the field named just before it,
  // so the pairs have to stay together when fields are added or moved.
  static const auto codec =
      tool_arguments<GoalArgs>("GoalArgs")
          .field("title", &GoalArgs::title, k_text)
          .refusal("`title` is required: the work, in one line.")
          .field("done_when", &GoalArgs::done_when, k_text)
          .refusal("`done_when` is required: what done looks like, so the target knows when to tell you.")
          .field("project", &GoalArgs::project, k_text)
          .refusal("`project` is required: the project whose orchestrator takes this goal.")
          .field("repository", &GoalArgs::repository, k_text)
          .refusal("`repository` is required: the repository whose own orchestrator takes this goal.");
  return codec;
}

struct Target {
  std::string project;
  // The folder that repository_by_name found, or empty when the goal is for the project's own
  // orchestrator. file_goal branches on this when no matching orchestrator is running.
  std::optional<std::string> repository;
  std::string name;  // as the answers call it
};

// Turns the caller's level into the seat one tier below. Levels are settled before any argument is
// looked at, so a repository's orchestrator hears that it files no goals, and one without a
// project hears that, whatever arguments they left out.
std::expected<Target, std::string> goal_target(const GoalArgs& a, const ToolCallContext& call) {
  const Session& caller = call.caller;
  if (caller.level == OrchestratorLevel::main) {
    const auto& named = a.project;
    if (!named) return std::unexpected(named.error());
    // The match ignores ASCII case, but the target takes the project's listed spelling: "SHOP" is
    // stored as "Shop". Later lookups by project then see one form of the name.
    for (const Project& project : call.scope())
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
  const auto& named = a.repository;
  if (!named) return std::unexpected(named.error());
  auto folder = repository_by_name(call.scope(), caller, *named);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The name uses the folder's last component and falls back to the whole path when that component
  // is empty.
  return Target{*caller.project, *folder,
                std::string(fs::last_component(*folder).empty() ? *folder : fs::last_component(*folder)) +
                    "'s own orchestrator in " + *caller.project};
}

}  // namespace

namespace tool_bodies {
namespace {

Answer file_goal(const GoalArgs& a, const ToolCallContext& call) {
  auto target = goal_target(a, call);
  if (!target) return std::unexpected(std::move(target.error()));

  SessionsContext& sessions = call.sessions();
  // Held from the read to the save. Without it two calls could read the same list, give out the
  // same id, and the later save would drop the other's goal.
  std::lock_guard<std::mutex> held(goals_lock());
  std::vector<Goal> goals = read_goals(call.data_folder());
  // The id is one more than the number of goals read: with one goal stored the next is g-2. The
  // list must therefore not shrink, or an id would be given out twice.
  Goal goal{.id = "g-" + std::to_string(goals.size() + 1),
            .at = now_secs(),
            .from = call.caller.id,
            .from_signed = session_signature(sessions, call.caller),
            .project = target->project,
            .repository = target->repository,
            .title = a.title,
            .done_when = a.done_when};
  // Delivers to the seat's orchestrator; the sentence for the agent, or the delivery's refusal.
  auto deliver = [&](const Session& to) -> std::expected<DeliveryOutcome, std::string> {
    // Takes the goal by reference before it is added to the list, so what delivery records on it,
    // such as delivered_to, is part of what gets saved.
    auto delivered = deliver_goal(send_to_session(call.reach<InboxReach>()), goal, to);
    if (!delivered) return std::unexpected(std::move(delivered.error()));
    return delivered->outcome;
  };
  std::string answer;
  if (auto running = orchestrator_session_for_goal(*sessions.sessions, goal)) {
    auto outcome = deliver(*running);
    // Leaving here skips the push below, so a goal whose delivery was refused is not filed.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    answer =
        *outcome == DeliveryOutcome::kept_while_held
            ? "Filed " + goal.id + " for " + target->name + " (" + running->id +
                  "): it is held, as the person has set it aside, and gets it when they bring it back."
            : "Filed " + goal.id + " and delivered it to " + target->name + " (" + running->id + "), at its next step.";
  } else if (target->repository) {
    // A missing repository orchestrator is not started from here, unlike a project's, and the
    // return comes before the push so that nothing is stored.
    return std::unexpected(std::string(
        "No orchestrator of its own is running in that repository, so nothing is filed: the work is yours to run "
        "there (open_session). A repository's own orchestrator is started when helpers' work there conflicts (#18), "
        "by the main orchestrator."));
  } else if (auto started = start_project_orchestrator(sessions, target->project); !started) {
    // A failed start is not a refusal: the goal goes on to be saved without a delivery, and the
    // answer carries the start's error.
    answer = "Filed " + goal.id + " and kept: " + target->name + " is not running and could not be started now (" +
             started.error() + "). It is delivered as soon as it is running.";
  } else if (auto now_running = orchestrator_session_for_goal(*sessions.sessions, goal)) {
    // The session list is searched again after the start, since the new orchestrator was not in it
    // the first time. If it is still not found, the last branch keeps the goal undelivered.
    auto outcome = deliver(*now_running);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    answer = "Filed " + goal.id + ". " + *started + " The goal is given to it at its first step.";
  } else {
    answer =
        "Filed " + goal.id + " and kept: " + *started + " It is delivered as soon as " + target->name + " is running.";
  }
  goals.push_back(goal);
  if (auto saved = save_goals(call.data_folder(), goals); !saved) return std::unexpected(std::move(saved.error()));
  // Set for delivered and kept goals alike, and not reached when the save fails.
  goals_waiting() = true;
  return answer;
}

}  // namespace

Answer file_goal(const ToolCallContext& call) { return with_arguments(call, file_goal); }

}  // namespace tool_bodies
}  // namespace morvik::ide
