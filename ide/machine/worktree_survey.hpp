#pragma once
// Which of the agents' worktrees and release folders in the worktree folder could be cleared, each
// with a reason the person can read, and why every other one stays. Git is asked about each
// worktree under the look's deadline; a question git leaves unanswered keeps the worktree. Files git
// ignores (a `.env`, a local database) may be the person's, so a worktree holding any stays, and so
// does a detached worktree whose reflog alone holds a commit. Reading only: nothing is removed here.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/machine/care_look.hpp"
#include "ide/machine/folder_measure.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {

struct MachineReach;

// One installed build of the program and the commit its `founder-build.json` names.
struct InstalledBuild {
  std::filesystem::path folder;
  std::string commit;
};

// One worktree under consideration.
struct SurveyCandidate {
  std::string folder;
  std::string repository;
  std::string name;
  std::optional<std::string> branch;  // none: a detached HEAD
  bool release = false;
  bool live = false;
};

// What git said about one worktree.
struct WorktreeProbe {
  std::string head;                                 // empty: unread; "live" for a live worktree (not asked)
  std::optional<std::uint32_t> unpushed;            // commits of HEAD no branch of origin has
  std::int64_t changed = -1;                        // changed or untracked entries; -1: unread
  std::optional<std::vector<std::string>> ignored;  // what git ignores in it, as git lists it; none: unread
  std::optional<std::uint32_t> reflog_only;         // detached only: commits its own reflog alone still holds
  std::optional<std::string> operation;             // "a merge", "a rebase", "a cherry-pick", "a revert"
  bool recent = false;                              // index, logs/HEAD or HEAD written within the window
  bool timed_out = false;
  std::optional<InstalledBuild> held_by_build;
  std::optional<InstalledBuild> build_at_head;
};

// Asks git about `worktree` (nothing for a live one), each call bounded by `deadline` and 10 s.
WorktreeProbe probe_worktree(const SurveyCandidate& worktree, std::chrono::seconds window,
                             std::chrono::steady_clock::time_point deadline, const std::vector<InstalledBuild>& builds);

// "it holds files git ignores, which may be yours ({the first three}[ and N more])".
std::string ignored_files_reason(const std::vector<std::string>& ignored);

// True when one of `paths` that can be read was last written within `window` of now, or later than
// now.
bool written_within(const std::vector<std::filesystem::path>& paths, std::chrono::seconds window);

// The path as a comparison key: lexically normal, trailing "/" removed. Paths on this system are
// case-sensitive, so letter case is kept.
std::string slash_path_key(std::string_view path);

// True when a component of `path` begins with "founder-" (any case), or `path` lies inside the
// running program's folder or contains it.
bool never_touched(const std::filesystem::path& path);

// The findings whose path has the key of one of `paths`; every finding when `paths` is empty.
std::vector<WorktreeFinding> findings_at_paths(const std::vector<WorktreeFinding>& findings,
                                               const std::vector<std::string>& paths);

// Whether `finding` may still go, git asked again now as the survey asks it (a live session, a
// change, a file git ignores, a commit not on origin, a detached HEAD's reflog, an install built from
// it), each git call within 30 s. None when it may, else why it stays.
std::optional<std::string> recheck_finding(const WorktreeFinding& finding, const std::vector<std::string>& live_folders,
                                           const std::vector<InstalledBuild>& builds);

struct WorktreeSurvey {
  std::vector<WorktreeFinding> findings;  // largest first
  std::vector<std::string> kept;          // "{name}: {reason}"
};

// What a survey reads of the program, so a test can give its own.
struct SurveyInputs {
  std::filesystem::path worktree_folder;
  std::vector<std::string> repositories;  // every project's repositories, archived ones too
  std::vector<std::string> live_folders;  // working folders of live sessions
  std::vector<InstalledBuild> builds;
};

// The installed builds among the founder folders beside the worktree folder, `MORVIK_FOUNDER_HOME`
// and the running program's folder, sorted by path.
std::vector<InstalledBuild> installed_builds(const std::filesystem::path& worktree_folder,
                                             const platform::EnvReader& env);

// The survey; git runs on up to four threads, measurements on the caller's. Never fails.
WorktreeSurvey survey_worktrees(const SurveyInputs& in, LookBudget& budget);
WorktreeSurvey survey_worktrees(const MachineReach& reach, const platform::EnvReader& env, LookBudget& budget);

}  // namespace morvik::ide
