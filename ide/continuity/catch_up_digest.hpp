#pragma once
// The catch-up look at a set-aside project: every checkout of its repositories and every worktree
// of its agents, with what HEAD, the branch and each changed file were when it was last looked at.
// Later looks compare against this memory, so only what changes after a look is ever told.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ide/projects/projects_file.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

struct ContinuityReach;

// One folder of a project that is looked at: a checkout (no session) or an agent's worktree.
struct CatchUpPlace {
  std::string path;
  std::string repository;  // the checkout's own folder, or the agent's repository folder
  std::optional<std::string> session;
};

// The checkouts of the project that git knows as repositories, in the project's order, then the
// worktrees of its agents that run in one of their own whose folder is there, in session order.
std::vector<CatchUpPlace> catch_up_places(const ContinuityReach& reach, const Project& project);

// The files of `git status --porcelain=v1 -z` output with their words: "added" for untracked files
// or an "A" letter, "deleted" for a "D" letter, "modified" otherwise. A rename or copy gives its new
// name that word and, for a rename, its old name "deleted". Names come out as they are, whatever
// bytes they hold (invalid UTF-8 replaced).
std::map<std::string, std::string> status_words(std::string_view porcelain_z);

enum class ReportChanges : std::uint8_t { no, yes };

// Looks at every place of the project now and keeps what it saw as the place's last look, replacing
// the earlier one. With `ReportChanges::yes`, what changed at a place since its last look is recorded in
// the event log: a "files-changed" event for files whose state changed and a "commits" event when
// HEAD moved; a place seen for the first time only gets its baseline. A place whose status git
// cannot read keeps its earlier look. Blocks while git runs; never fails.
void catch_up_digest(const ContinuityReach& reach, const Project& project, ReportChanges report = ReportChanges::no);

// The reporting look at every project whose orchestrator is set aside, in byte order of the names;
// a name that no longer names a project is passed over.
void catch_up_round(const ContinuityReach& reach);

}  // namespace morvik::ide
