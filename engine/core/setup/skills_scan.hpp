#pragma once
// The scan of a repository's agent skills: a skill is a folder directly under a skill root that
// holds a SKILL.md. Every root or file that could not be read is reported as a scan boundary, so
// an unread skill is never mistaken for an absent one.
//
// The reading of a skill's front matter and the judgement of its routing contract are not built
// yet: every skill found is answered with a warning saying so, never passed, and none counts as
// enrolled.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/checks/boundaries.hpp"

namespace morvik::engine {

struct SkillIssue {
  std::string skill;
  std::string detail;
};

struct SkillScan {
  std::vector<SkillIssue> errors, warnings;
  std::vector<ScanBoundary> boundaries;  // evidence may carry "skill" with the skill's name
  std::uint64_t found = 0;
  std::uint64_t enrolled = 0;
};

// The skills under the named roots (each joined to `base` and folded lexically) or, without them,
// under `base`/.agents/skills then `base`/.claude/skills; a name found in an earlier root wins.
// Roots that do not exist are passed over silently. `repo_only` leaves out skill sources outside
// the repository (none are read yet).
SkillScan check_skill_front_matter(const std::filesystem::path& base, const std::filesystem::path& invoked,
                                   const std::optional<std::vector<std::string>>& roots, bool repo_only,
                                   const std::string& now);

}  // namespace morvik::engine
