#pragma once
// What the project edits and commands reach of the program's main state: the projects store, the
// folders settled at start-up, the event log, the recent project changes, and the few services of
// other parts that an edit calls once it is done. The main state fills one at start-up; tests fill
// their own.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/events/event_log.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

// One change of a project's repositories, as the waiver decision reads them back.
struct ProjectChange {
  std::string project;
  std::string summary;  // "added {name}" or "took {name} out"
  std::string who;      // the person's name, or "the person"
  std::optional<std::string> agent;
  std::uint64_t at = 0;
  bool approved = false;

  bool operator==(const ProjectChange&) const = default;
};

// The latest project changes of this run, oldest first, never stored. Safe from any thread.
class RecentProjectChanges {
 public:
  static constexpr std::size_t k_kept = 200;

  // Appends and drops the oldest beyond k_kept. Adds nothing once the lock is broken.
  void add(ProjectChange change);
  // Copies of the entries whose project equals `project` exactly; none once the lock is broken.
  std::vector<ProjectChange> of_project(std::string_view project) const;
  // Copies of every entry.
  std::vector<ProjectChange> all() const;

 private:
  mutable sync::Poisonable<std::deque<ProjectChange>> changes_;
};

// The environment changes that put a child program under one of the person's accounts: variables
// to set, in order, and names to remove.
struct AccountEnvChanges {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;

  bool operator==(const AccountEnvChanges&) const = default;
};

// One of the person's GitHub accounts as GitHub's own program is run under it.
struct GitHubAccount {
  std::string id;
  std::string label;  // "GitHub · {the person's label}"
  AccountEnvChanges env;
};

struct ProjectsContext {
  std::shared_ptr<ProjectsStore> store;
  std::filesystem::path data_folder;
  std::filesystem::path worktree_folder;  // where agents' worktrees are made
  std::shared_ptr<EventLog> events;       // null: nothing is recorded
  std::shared_ptr<RecentProjectChanges> recent_changes = std::make_shared<RecentProjectChanges>();
  const Clock* clock = &real_clock();

  // The ids of the running agent sessions whose own folder is `folder`, in registry order; none
  // when the registry is unavailable.
  std::function<std::vector<std::string>(std::string_view folder)> live_sessions_in_folder;
  // Rewrites the project orchestrator's brief after the project's repositories changed.
  std::function<void(std::string_view project)> refresh_orchestrator_brief;
  // Has the worktree scan look at the worktrees of one newly added repository folder.
  std::function<void(const std::string& folder)> scan_worktrees;
  // Forgets the saved room layouts of a removed project.
  std::function<void(std::string_view project)> forget_room_layouts;
  // The environment that puts git under the GitHub account for `project`: `account` when it names
  // a GitHub account, else the project's choice, else the usual one. Empty when unset.
  std::function<AccountEnvChanges(std::string_view project, const std::optional<std::string>& account)>
      github_account_env;
  // The person's GitHub accounts in stored order. None when unset.
  std::function<std::vector<GitHubAccount>()> github_accounts;
  // Marks in `log` that the person did one of the program's catalogued actions by hand, on the
  // project when one is given, else on the repository (the actions' `record_done_by_hand`, which
  // knows the catalogue). Nothing is marked when unset.
  std::function<void(EventLog& log, const std::filesystem::path& data_folder, const std::optional<std::string>& project,
                     const std::optional<std::string>& repository, std::string_view action,
                     std::string_view arguments_json, const Clock& clock)>
      done_by_hand;
};

}  // namespace morvik::ide
