/*
 * Works out a project's landing plan by asking git about each agent's worktree. The project's
 * repositories are put in order first, then each is walked against one snapshot of the sessions,
 * and every agent session with a worktree there ends as either one entry or one note. Trouble with
 * one session becomes its note and the walk goes on, while an unknown project or repositories that
 * use each other fail the whole plan. A scope is applied last, to the finished plan.
 */
#include "ide/landing/landing_plan.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/landing_steps.hpp"
#include "ide/landing/push.hpp"
#include "ide/landing/repository_checks.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

// The branch checked out in `folder`, or none (detached, or git failing).
std::optional<std::string> checked_out_branch(const std::filesystem::path& folder) {
  // With -q a detached HEAD gives a failing exit status and no message, which ends as none here.
  // Only the name is read, so a branch without a commit yet is answered too.
  auto branch = run_git_timed(folder, {"symbolic-ref", "--short", "-q", "HEAD"}, k_landing_git_limit);
  if (!branch || branch->empty()) return std::nullopt;
  return *branch;
}

// Looks the session up again by id, since the plan works on a snapshot and a change there would
// not reach the registry. When the lock can't be had or the session has gone, nothing is kept and
// the plan carries on with the branch git named.
void keep_branch(SessionRegistry& registry, const std::string& session, const std::string& branch) {
  auto sessions = registry.lock();
  if (!sessions) return;
  for (Session& s : **sessions)
    if (s.id == session) {
      s.branch = branch;
      return;
    }
}

// Tests run from cheap to telling: base branch, worktree folder, its branch, commits ahead,
// uncommitted changes. The first that rules a session out writes its note and ends its turn, so
// later steps can rely on the earlier answers.
void plan_repository(const LandingContext& landing, const Repository& repo, const std::vector<Session>& snapshot,
                     LandingPlan& plan) {
  // These point into `snapshot`, which must stay unchanged until this function returns.
  std::vector<const Session*> sessions;
  for (const Session& s : snapshot)
    if (s.role == SessionRole::agent && s.worktree && fs::same_path_nocase(s.repo_path, repo.path))
      sessions.push_back(&s);
  // `nothing` separates a session with no work to land (true) from one whose work may exist but is
  // held up (false).
  auto note = [&](const Session& s, std::string message, bool nothing) {
    plan.notes.push_back({s.id, s.label, repo.name, repo.path, std::move(message), nothing});
  };
  const auto base = checked_out_branch(repo.path);
  // Without a base branch no session can be compared, so each one gets a note and the repository
  // gives no entries.
  if (!base) {
    for (const Session* s : sessions)
      note(*s, repo.name + "'s checkout is not on a branch, so " + s->label + "'s work can't land in it.", false);
    return;
  }
  for (const Session* s : sessions) {
    // With the error code passed in, a folder that can't be examined counts as gone instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(s->cwd, ec)) {
      note(*s, s->label + "'s worktree is gone.", true);
      continue;
    }
    const auto branch = checked_out_branch(s->cwd);
    if (!branch) {
      note(*s, s->label + "'s worktree is not on a branch, so there is no branch of its work to land.", false);
      continue;
    }
    // The registry may hold an older branch than the one the worktree is on now. The entry below
    // uses git's answer, whichever was stored.
    if (s->branch != branch) keep_branch(*landing.sessions, s->id, *branch);
    auto ahead = count_commits(repo.path, *base, *branch);
    if (!ahead) {
      note(*s,
           "git could not compare " + s->label + "'s branch " + *branch + " with " + *base + " in " + repo.name + ": " +
               ahead.error(),
           false);
      continue;
    }
    auto uncommitted = changed_paths_vs_head(s->cwd);
    if (!uncommitted) {
      note(*s, "git could not read " + s->label + "'s worktree: " + uncommitted.error(), false);
      continue;
    }
    // Uncommitted changes alone are enough to land: 0 commits ahead with 3 changed paths makes an
    // entry, 0 with none makes a note.
    if (*ahead == 0 && uncommitted->empty()) {
      note(*s, s->label + "'s branch " + *branch + " has nothing " + repo.name + "'s " + *base + " lacks.", true);
      continue;
    }
    // Checks and look pictures are read from the session's worktree, so they follow the agent's
    // own version of them, while push and origin belong to the repository. `origin` only tells
    // whether git knows a remote of that name, not whether it can be reached.
    plan.entries.push_back(LandingPlanEntry{
        .session = s->id,
        .label = s->label,
        .repository = repo.name,
        .repository_path = repo.path,
        .uses = repo.uses,
        .branch = *branch,
        .worktree = s->cwd,
        .base = *base,
        .ahead = *ahead,
        .uncommitted = uncommitted->size(),
        .live = s->live,
        .checks = landing_check_script(s->cwd),
        .look = has_look_pictures(s->cwd),
        .push = push_enabled_for(landing.data_folder, repo.path),
        .origin = run_git_timed(repo.path, {"remote", "get-url", "origin"}, k_landing_git_limit).has_value(),
    });
  }
}

// Serves entries and notes alike, as both have the three members the scope is tested on. The order
// of what stays is unchanged.
template <class Record>
std::vector<Record> taken_in(std::vector<Record> records, const LandingScope& scope) {
  std::erase_if(records,
                [&](const Record& r) { return !scope_takes_in(scope, r.session, r.repository, r.repository_path); });
  return records;
}

}  // namespace

const json::Record<LandingPlanEntry>& json_codec(json::Tag<LandingPlanEntry>) {
  using R = LandingPlanEntry;
  static const auto codec = json::record<R>("LandingPlanEntry")
                                .field("session", &R::session)
                                .field("label", &R::label)
                                .field("repository", &R::repository)
                                .field("repositoryPath", &R::repository_path)
                                .field("uses", &R::uses)
                                .field("branch", &R::branch)
                                .field("worktree", &R::worktree)
                                .field("base", &R::base)
                                .field("ahead", &R::ahead)
                                .field("uncommitted", &R::uncommitted)
                                .field("live", &R::live)
                                .field("checks", &R::checks)
                                .field("look", &R::look)
                                .field("push", &R::push)
                                .field("origin", &R::origin);
  return codec;
}

// Each round places the first remaining repository whose uses are all placed already or unknown to
// the project. Stored as app (uses lib), tools, lib: app waits, tools is placed, then lib, then
// app. `all` has to be a full copy, because `remaining` shrinks and could no longer tell an
// unknown name from one already placed.
std::expected<std::vector<Repository>, std::string> landing_order(std::vector<Repository> remaining) {
  std::vector<Repository> placed;
  const std::vector<Repository> all = remaining;
  auto named = [&](const std::vector<Repository>& list, const std::string& name) {
    return std::ranges::any_of(list, [&](const Repository& r) { return r.name == name; });
  };
  while (!remaining.empty()) {
    auto ready = std::ranges::find_if(remaining, [&](const Repository& r) {
      return std::ranges::all_of(r.uses, [&](const std::string& u) { return named(placed, u) || !named(all, u); });
    });
    // A round that finds nobody ready would repeat forever, so it ends here. This also catches a
    // repository that uses itself, and the names include those merely waiting on the circle.
    if (ready == remaining.end()) {
      std::string names;
      for (const Repository& r : remaining) names += (names.empty() ? "" : ", ") + r.name;
      return std::unexpected("These repositories use each other, so none can land first: " + names + ".");
    }
    placed.push_back(std::move(*ready));
    remaining.erase(ready);
  }
  return placed;
}

// The project name must match exactly, letter case included. Sessions are read once, so every
// repository is judged on the same list.
std::expected<LandingPlan, std::string> plan_project_landing(const LandingContext& landing, std::string_view project) {
  if (!landing.projects) return std::unexpected(std::string(k_project_list_unavailable));
  auto projects = landing.projects->projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  auto found = std::ranges::find_if(*projects, [&](const Project& p) { return p.name == project; });
  if (found == projects->end()) return std::unexpected("There is no project called \"" + std::string(project) + "\".");
  const std::vector<Session> snapshot = sessions_snapshot(*landing.sessions);
  auto order = landing_order(found->repositories);
  if (!order) return std::unexpected(order.error());
  LandingPlan plan;
  for (const Repository& repo : *order) plan_repository(landing, repo, snapshot, plan);
  return plan;
}

// Both halves must hold. The test for an absent repository comes first, as the comparisons after
// it read the value.
bool scope_takes_in(const LandingScope& scope, std::string_view session, std::string_view name, std::string_view path) {
  const bool session_in = scope.sessions.empty() || std::ranges::find(scope.sessions, session) != scope.sessions.end();
  const bool repository_in = !scope.repository || text::ascii_lower(*scope.repository) == text::ascii_lower(name) ||
                             fs::same_path_nocase(*scope.repository, path);
  return session_in && repository_in;
}

// Narrowing happens after the whole project is planned, so a scope spares no git runs, and a
// circle among repositories outside it still fails the call.
std::expected<LandingPlan, std::string> landing_order_for(const LandingContext& landing, std::string_view project,
                                                          const std::optional<LandingScope>& scope) {
  auto plan = plan_project_landing(landing, project);
  if (!plan || !scope) return plan;
  return LandingPlan{taken_in(std::move(plan->entries), *scope), taken_in(std::move(plan->notes), *scope)};
}

// Drops the notes, so an empty list means nothing in the scope can land; a caller that has to say
// why needs `landing_order_for`.
std::expected<std::vector<LandingPlanEntry>, std::string> landable_work_for(const LandingContext& landing,
                                                                            std::string_view project,
                                                                            const std::optional<LandingScope>& scope) {
  auto plan = landing_order_for(landing, project, scope);
  if (!plan) return std::unexpected(plan.error());
  return std::move(plan->entries);
}

}  // namespace morvik::ide
