#pragma once
// The structure guard: whether a brain's folders and documents follow the filing convention. Every
// folder with documents has an index, the brain has an entry point, siblings share no ordering
// number, and the Authority-Class, Layer and Standing headers of each document are readable and
// recognised. Ground the walk could not examine is reported, never passed.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/check_aggregate.hpp"
#include "engine/core/checks/header_values.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {

struct StructureIssue {
  std::string path;  // the root's own name, or that name, "/" and a path below it
  std::string message;
  std::optional<std::string> rule;  // the reason code(s) of a coverage event
  std::string level;                // "ERROR", "WARNING" or "NOTE"
  std::optional<std::string> coverage;
};

// One header field's sentence when it did not declare cleanly, or nothing.
std::optional<StructureIssue> header_field_issue(std::string_view field, const HeaderReading& verdict,
                                                 std::string_view valid, std::string_view not_one_of,
                                                 std::string_view two_values, std::string_view document_path);

// ".md", ".json", ".yaml" or ".yml" from the first dot, in any case; a dot-name is no document.
bool is_document_name(std::string_view name);

// The first six names joined by ", ", then ", and {n} more" for the rest.
std::string names_with_more(const std::vector<std::string>& names);

// The structure issues of one brain root, the required files included when `owes_required_files`.
// Links are followed only while their real path stays inside the root.
std::vector<StructureIssue> walk_structure(const std::filesystem::path& root, bool owes_required_files);

// The root the guard checks when none is named: the brain root's name, or, when the brain was found
// above the folder the guard runs in, the brain folder's path (empty when there is none).
std::string structure_root_of(const BrainLocation& location);

// One blocking finding per named root that does not exist, in order.
std::vector<nlohmann::json> missing_root_findings(const std::vector<std::string>& roots);

// Each text made safe for a line of output, bounded to 200 UTF-16 units.
std::vector<std::string> escape_all_for_human(const std::vector<std::string>& names);

// The guard "brain:check:structure" over `repository` with its argument words.
GuardRun run_structure_guard(const std::filesystem::path& repository, const std::vector<std::string>& words,
                             GuardAnswer answer = GuardAnswer::whole);

}  // namespace morvik::engine
