#pragma once
// Where helpers' work meets: the files that two or more agent sessions of one project changed on
// their branches (committed or not). Only reads; the diffs take snapshot commits that no ref keeps.
// Blocks while git runs. (Whether two commits would merge cleanly is `merge_tree_conflicts`, beside
// the landing's merge refusals.)

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class ProjectsStore;

struct HelperOverlap {
  std::string repository;
  std::string path;
  std::vector<std::string> helpers;  // "{label} ({id})", in the session registry's order; two or more
  bool operator==(const HelperOverlap&) const = default;
};
// {"repository", "path", "helpers"}.
const json::Record<HelperOverlap>& json_codec(json::Tag<HelperOverlap>);

// Every file of the project named `project` that two or more of its helpers changed since leaving
// the checkout's branch, sorted by repository name, then path, byte by byte. A helper is an agent
// session with a worktree of its own in one of the project's repositories, running or not; a
// helper whose diff fails adds nothing. Fails only when the project cannot be found.
std::expected<std::vector<HelperOverlap>, std::string> diff_overlaps(SessionRegistry& sessions,
                                                                     const ProjectsStore& projects,
                                                                     std::string_view project);

}  // namespace morvik::ide
