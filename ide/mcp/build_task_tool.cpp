// build_task: an orchestrator starts a helper for one task of the plan, named by its line, and the
// plan remembers which session builds it.
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/helper_start.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/plan/plan_tasks.hpp"

namespace morvik::ide {
namespace {

// What the helper is started for: the task, where the plan lives and the folder it works in.
struct TaskRequest {
  PlanTask task;
  // Path of the repository that holds the plan. It can differ from `folder`, since a task may
  // belong to another repository of the project.
  std::string home;
  std::string project;
  std::string folder;
};

// The fields for starting a helper come from HelperAsk, so the whole struct can be handed on to
// helper_place_refusal and start_helper.
struct BuildTaskArgs : HelperAsk {
  std::optional<std::string> project;
  // Holds either the number or the refusal text, so a bad line does not end the reading of the
  // arguments and is reported in its turn, after the project and the plan's home.
  std::expected<std::uint64_t, std::string> line;
};
const json::Record<BuildTaskArgs>& json_codec(json::Tag<BuildTaskArgs>) {
  // Built once, on the first call, and shared after that. A line of "1" or -1 is no unsigned
  // number and leaves the refusal below in `line`.
  static const auto codec = add_helper_fields(tool_bodies::tool_arguments<BuildTaskArgs>("BuildTaskArgs"))
                                .field("project", &BuildTaskArgs::project, tool_bodies::k_text | json::optional)
                                .field("line", &BuildTaskArgs::line, json::lenient)
                                .refusal("`line` is required: the task's line in tasks.md, as read_plan lists it.");
  return codec;
}

std::string quoted_title(const PlanTask& task) { return "\u201c" + task.text + "\u201d"; }

// Makes the checks that need no helper, from the project down to the folder, and returns the first
// refusal. Nothing has been started or written by then, so the caller can simply correct the call
// and try again.
std::expected<TaskRequest, std::string> build_task_request(const ToolCallContext& call, const BuildTaskArgs& a) {
  const Session& caller = call.caller;
  const std::vector<Project> scope = call.scope();
  auto project = session_project(scope, a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto home = plan_home_repository(project->repositories);
  if (!home) return std::unexpected(project->name + " has no repository yet, so it has no plan.");
  const auto& line = a.line;
  if (!line) return std::unexpected(line.error());
  const DesignPlan plan = plan_with_links(*call.reach<PlanReach>(), project->name, home->path);
  // Compares the line stored with each task, not its position in the list. The iterator points
  // into `plan`, so the task is copied into the result before `plan` goes away.
  const auto task = std::ranges::find(plan.tasks, *line, &PlanTask::line);
  if (task == plan.tasks.end())
    return std::unexpected("There is no task on line " + std::to_string(*line) + " of the plan; read_plan lists them.");
  if (task->done) return std::unexpected(quoted_title(*task) + " is already done.");
  std::string folder;
  // A repository given in the call wins over the one written in the task.
  if (const auto named = a.repository ? a.repository : task->repository) {
    auto found = repository_by_name(scope, caller, *named);
    if (!found) return std::unexpected(std::move(found.error()));
    folder = std::move(*found);
  } else if (caller.role == SessionRole::orchestrator && caller.level == OrchestratorLevel::repository) {
    // An orchestrator of a single repository needs no name, because its own is the only sensible
    // place. One with a wider level falls through to the refusal.
    folder = caller.repo_path;
  } else {
    return std::unexpected(quoted_title(*task) + " names no repository: give one with `repository`.");
  }
  // Comes last because it needs the folder settled above.
  if (auto refusal = helper_place_refusal(call.sessions(), caller, folder, a))
    return std::unexpected(std::move(*refusal));
  return TaskRequest{*task, home->path, project->name, std::move(folder)};
}

// Replaces the links that wait for this task without a helper (keeping when it was sent) by one
// that names the new session; links of other sessions stay.
std::expected<void, std::string> link_plan_task(const std::filesystem::path& data_folder, const TaskRequest& request,
                                                const Session& helper) {
  return change_plan_tasks(data_folder, [&](std::vector<Link>& links) {
    const auto waiting = [&](const Link& link) {
      return link.project == request.project && fs::same_path_nocase(link.home, request.home) &&
             link.text == request.task.text && !link.session;
    };
    std::optional<std::uint64_t> sent_at;
    // Has to be read before the erase below. If several links wait, the first one's time is kept;
    // if none does, sent_at stays empty.
    if (const auto first = std::ranges::find_if(links, waiting); first != links.end()) sent_at = first->sent_at;
    std::erase_if(links, waiting);
    // Added even when no link was waiting, so a task that was never sent is still tied to its
    // helper.
    links.push_back(Link{.project = request.project,
                         .home = request.home,
                         .line = request.task.line,
                         .text = request.task.text,
                         .sent_at = sent_at,
                         .session = helper.id,
                         .label = helper.label});
  });
}

}  // namespace

namespace tool_bodies {
namespace {

Answer build_task(const BuildTaskArgs& a, const ToolCallContext& call) {
  auto request = build_task_request(call, a);
  if (!request) return std::unexpected(std::move(request.error()));
  // A failure here leaves neither a note nor a link behind, since both need the new session and
  // are written afterwards.
  auto started = start_helper(call.sessions(), call.caller, request->folder, a);
  if (!started) return std::unexpected(std::move(started.error()));
  // Files the task's text under the helper's id as what it is doing now.
  note_doing_now(*call.reach<sync::Poisonable<DoingNowTable>>(), started->session.id, request->task.text);
  const std::string title = quoted_title(request->task);
  // The helper already runs at this point. The error therefore includes the start's answer, so the
  // caller learns the session's id and does not start a second helper.
  if (auto linked = link_plan_task(call.data_folder(), *request, started->session); !linked)
    return std::unexpected(started->answer + "\nIt builds " + title + " (line " + std::to_string(request->task.line) +
                           " of the plan), but the plan could not remember that (" + linked.error() +
                           "): the helper is running, so do not start another for this task; the IDE will not tick "
                           "it when the work lands, so tell the person.");
  return started->answer + "\nIt builds " + title + " (line " + std::to_string(request->task.line) +
         " of the plan). Tell it the task with message_agent once it is ready; when its work lands, the IDE ticks "
         "the task in the plan.";
}

}  // namespace

// Both functions called build_task are visible here; with_arguments takes the one with two
// parameters and gives it the decoded arguments.
Answer build_task(const ToolCallContext& call) { return with_arguments(call, build_task); }

}  // namespace tool_bodies
}  // namespace morvik::ide
