#pragma once
// The landing run: the finished work of chosen agent sessions of one project merged into the
// person's checkouts, repository by repository in the landing plan's order, each piece only after
// the person's checkout, the work itself, its checks and its look are known to be fit; then pushed,
// its worktree taken away, the person's files put back and the events written. It stops at the
// first piece of work that does not land, so nothing lands on top of a dependency that did not.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct LandingContext;

struct LandingResult {
  std::string session;
  std::string repository;
  std::string branch;
  std::optional<std::string> checks;
  bool checks_passed = false;
  std::optional<std::string> checks_outcome;  // the outcome's word
  std::optional<std::string> attention;
  std::string check_output;
  std::optional<std::string> commit;
  std::optional<std::string> problem;
  std::optional<std::string> look;
  std::optional<std::string> kept;
  std::vector<std::string> their_files;
  std::optional<std::string> aside;
  std::optional<std::string> pushed;
  // The sentence the history keeps of how this work ended ("landed" or "landing-stopped"), which
  // names the helper; empty for a record of work only looked at.
  std::string said;
  bool operator==(const LandingResult&) const = default;
};
const json::Record<LandingResult>& json_codec(json::Tag<LandingResult>);

struct LandingFlags {
  bool keep = false;          // keep each worktree after landing
  bool aside = false;         // set the person's uncommitted files aside while landing
  bool pre_approved = false;  // the person approved the landing in advance
};

// Lands the work of `sessions` (ids, exact) of `project`. A "Before landing" checkpoint is taken
// just before the run first changes anything (sets the person's files aside, commits what a helper
// left uncommitted, merges), so work refused before that leaves no checkpoint behind. Answers one
// result per piece of work taken up, in plan order, the last one holding the problem that stopped
// the run; fails only when the plan cannot be made or the checkpoint cannot be taken.
// Blocks for as long as git, the checks and the waits take: never call it on the interface thread.
std::expected<std::vector<LandingResult>, std::string> run_landing(LandingContext& landing, std::string_view project,
                                                                   const std::vector<std::string>& sessions,
                                                                   LandingFlags flags);

std::string serialize_landing_results(const std::vector<LandingResult>& results);

}  // namespace morvik::ide
