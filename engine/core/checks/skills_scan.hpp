#pragma once
// A repository's agent skills and their firing contract. A skill is a folder directly under a skill
// root that holds a SKILL.md, whose front matter ("---" lines around `key: value` lines, in a
// declared subset of YAML) says how the skills router fires it. Every root or file that could not
// be read is a scan boundary, so an unread skill is never mistaken for an absent one. Nothing here
// writes.
//
// A skill source outside the repository is read only where the install stamp consents to it under
// `externalSkills`; every entry that cannot be honoured is refused with the reason, never ignored.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/boundaries.hpp"

namespace morvik::engine {

struct FrontmatterReading {
  std::string state;  // "absent", "present", "unterminated" or "foreign-fence"
  std::map<std::string, std::string> fields;
  std::map<std::string, std::vector<std::string>> lists;
  std::vector<std::string> problems;
};

FrontmatterReading read_frontmatter(std::string_view text);
std::string unquote_scalar(std::string_view text);
// The `triggers` list lower-cased, empty entries dropped.
std::vector<std::string> listed_triggers(const std::map<std::string, std::vector<std::string>>& lists);

struct ConsentGrant {
  std::string id, source;
};
struct ConsentRefusal {
  std::string id;  // the entry's id, "entry N", "(whole list)" or "(the consent record itself)"
  std::string reason;
};
struct ConsentExpiry {
  std::string id, until;
};
struct ExternalSkillConsent {
  std::vector<ConsentGrant> allowed;
  std::vector<ConsentRefusal> refused;
  std::vector<ConsentExpiry> expired;
};

// The consent entries of the stamp under `repository`, each honoured, refused or ended at `now`
// (ISO-8601 UTC with milliseconds). Never fails; an absent stamp consents to nothing.
ExternalSkillConsent external_skill_consent(const std::filesystem::path& repository, const std::string& now);

struct ExternalSkillRoot {
  std::string id;
  std::filesystem::path path;       // the source with "~" expanded, joined onto `base`, folded lexically
  std::filesystem::path real_path;  // every link followed; `path` when it does not resolve
  bool resolvable = false;
  bool escapes = false;  // it resolves somewhere other than where it reads
};

// The folders of the honoured grants, `home` standing for "~" when it is not empty.
std::vector<ExternalSkillRoot> consented_external_roots(const std::filesystem::path& repository,
                                                        const std::filesystem::path& base, const std::string& now,
                                                        const std::string& home);

struct SkillRecord {
  std::string name;
  std::vector<std::string> frontmatter_problems;
  std::vector<std::string> triggers;           // only when `fire` is "match"
  std::vector<std::string> declared_triggers;  // as written, whatever `fire` says
  std::optional<std::string> fire, inject, pointer;
  std::string frontmatter_state;
  bool mojibake = false;
};

struct SkillLoad {
  std::vector<SkillRecord> skills;
  std::vector<ScanBoundary> skips;
};

// The skill roots: the named ones (joined to `repository`, folded lexically) or .agents/skills then
// .claude/skills. A root that does not exist is no loss; the first root holding a name wins.
SkillLoad load_skills(const std::filesystem::path& repository, const std::filesystem::path& base,
                      const std::optional<std::vector<std::string>>& roots, bool repo_only, const std::string& now);

struct SkillIssue {
  std::string skill;  // the folder name, "(router)" for the set of always-lenses
  std::string detail;
};

struct SkillScan {
  std::vector<SkillIssue> errors, warnings;
  std::vector<ScanBoundary> boundaries;  // evidence may carry "skill" with the skill's name
  std::uint64_t found = 0;
  std::uint64_t enrolled = 0;
};

// The firing contract applied to every skill `load_skills` reads and to the set of always-lenses.
SkillScan check_skill_front_matter(const std::filesystem::path& repository, const std::filesystem::path& base,
                                   const std::optional<std::vector<std::string>>& roots, bool repo_only,
                                   const std::string& now);

}  // namespace morvik::engine
