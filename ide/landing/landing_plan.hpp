#pragma once
// What of a project's agents' work can land now, repository by repository with the repositories
// that others use first: one entry per session's work that can land, one note with its sentence
// per session's work that cannot. The plan only asks git; its one write is the branch a session's
// worktree turned out to be on, kept in the session registry.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/inbox/card_parts.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct LandingContext;

struct LandingPlanEntry {
  std::string session;
  std::string label;
  std::string repository;
  std::string repository_path;
  std::vector<std::string> uses;
  std::string branch;
  std::string worktree;
  std::string base;
  std::uint32_t ahead = 0;
  std::uint64_t uncommitted = 0;
  bool live = false;
  std::optional<std::string> checks;
  bool look = false;
  bool push = false;
  bool origin = false;
  bool operator==(const LandingPlanEntry&) const = default;
};
const json::Record<LandingPlanEntry>& json_codec(json::Tag<LandingPlanEntry>);

struct LandingNote {
  std::string session;
  std::string label;
  std::string repository;
  std::string repository_path;
  std::string message;
  bool nothing_to_land = false;
  bool operator==(const LandingNote&) const = default;
};

struct LandingPlan {
  std::vector<LandingPlanEntry> entries;
  std::vector<LandingNote> notes;
};

// The repositories' landing order: each after the repositories of the project it uses (a `uses`
// naming none of them is passed over), the stored order among the rest. Fails with "These
// repositories use each other, so none can land first: {names}." naming those left, in order.
std::expected<std::vector<Repository>, std::string> landing_order(std::vector<Repository> remaining);

std::expected<LandingPlan, std::string> plan_project_landing(const LandingContext& landing, std::string_view project);

// Whether the scope takes in work of `session` in the repository named `name` at `path`: every
// session when its list is empty, every repository when it names none (else by name in any ASCII
// letter case, or by the same place).
bool scope_takes_in(const LandingScope& scope, std::string_view session, std::string_view name, std::string_view path);

std::expected<LandingPlan, std::string> landing_order_for(const LandingContext& landing, std::string_view project,
                                                          const std::optional<LandingScope>& scope);
std::expected<std::vector<LandingPlanEntry>, std::string> landable_work_for(const LandingContext& landing,
                                                                            std::string_view project,
                                                                            const std::optional<LandingScope>& scope);

}  // namespace morvik::ide
