/*
 * Takes a typed source through a fixed chain: read it, find or clone the folder, add that to the
 * project, start a history if wanted, and log the act. Each step works on the result of the one
 * before. A failure in reading, cloning, adding or starting the history returns its text at once,
 * so no log entry is written for that act.
 */
#include "ide/sources/add_from_source.hpp"

#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/actions/done_by_hand.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/examine.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/private_history.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

std::string source_arguments(std::string_view input) {
  json::Writer w;
  w.begin_object();
  w.key("source");
  // The act is kept in the event log, so an address's sign-in stays out of it.
  w.string(without_user_parts(text::trim_white_space(input)));
  w.end_object();
  return w.take();
}

// The folder to add: a clone made (or found) at the target, or the folder the reading names.
std::expected<std::string, std::string> folder_to_add(ProjectsContext& ctx, const AddFromSource& request,
                                                      const SourceAnswer& answer, const CloneProgress& progress) {
  if (answer.kind == "remote" && answer.clone_url) {
    // An into of only blanks counts as none given, so the path from the reading is used.
    const std::string_view into = request.into ? text::trim_white_space(*request.into) : std::string_view();
    const stdfs::path target = into.empty() ? stdfs::path(answer.path) : stdfs::path(std::string(into));
    const AccountEnvChanges account =
        ctx.github_account_env ? ctx.github_account_env(request.project, request.account) : AccountEnvChanges{};
    auto top = clone_repository_into_place(ctx.data_folder, *answer.clone_url, target, account, progress);
    if (!top) return std::unexpected(std::move(top.error()));
    return top->string();
  }
  // A reported problem matters only when nothing is cloned; the branch above doesn't look at it.
  if (answer.problem) return std::unexpected(*answer.problem);
  return answer.path;
}

}  // namespace

std::expected<ProjectsAndArrival, std::string> add_repository_from_source(ProjectsContext& ctx,
                                                                          const AddFromSource& request,
                                                                          const CloneProgress& progress,
                                                                          const SourceSurroundings& surroundings) {
  auto answer = read_source(ctx, request.project, request.input, surroundings);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto folder = folder_to_add(ctx, request, *answer, progress);
  if (!folder) return std::unexpected(std::move(folder.error()));

  auto added = add_repository_to_project(ctx, request.project, *folder);
  if (!added) return std::unexpected(std::move(added.error()));
  auto [list, arrival] = std::move(*added);

  if (request.keep && arrival.history == k_history_none) {
    const stdfs::path path(arrival.path);
    // rev-parse succeeds inside a work tree, and no second repository is started within one. The
    // re-read below still happens then, as it does for any other keep choice.
    if (*request.keep == KeepChoice::private_history && !run_git(path, {"rev-parse", "--show-toplevel"})) {
      auto commit = start_private_history(path, person_name(ctx.data_folder));
      if (!commit) return std::unexpected(std::move(commit.error()));
      record_history_started(ctx, path, *commit);
    }
    // A history just started makes the earlier arrival and list out of date. If a re-read fails,
    // the earlier value stays and the addition still counts as done.
    if (auto again = read_arrival(path, ctx.worktree_folder)) arrival = std::move(*again);
    if (auto fresh = ctx.store->projects_snapshot()) list = std::move(*fresh);
  }

  if (ctx.events) {
    record_done_by_hand(*ctx.events, ctx.data_folder, request.project, std::nullopt, "repository.add",
                        source_arguments(request.input), *ctx.clock);
  }
  return ProjectsAndArrival{project_repository_states(ctx.store->file(), std::move(list)), std::move(arrival)};
}

}  // namespace morvik::ide
