#pragma once
// A problem the manifest checks found: where in the manifest (member names joined by "." with list
// positions in square brackets; empty for the whole manifest), one whole sentence for the person,
// and the kind of rule it breaks. Checks append to a list the caller owns and never stop at the
// first problem.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::extensions {

enum class ProblemKind : std::uint8_t {
  not_json,
  missing,
  unknown_field,
  wrong_type,
  bad_id,
  not_its_publishers,
  versioned_name,
  bad_version,
  bad_range,
  no_upper_bound,
  incompatible_range,
  unknown_kind,
  entry_mismatch,
  unknown_permission,
  never_granted,
  bad_scope,
  scope_escapes,
  unknown_contribution,
  not_open_yet,
  duplicate,
  not_asked,
  unresolved,
  doors_disagree,
  unsafe_value,
};

// "not-json", "missing", … as the pack check writes a kind after its message.
std::string_view problem_kind_text(ProblemKind kind);

struct ManifestProblem {
  std::string path;
  std::string message;
  ProblemKind kind = ProblemKind::wrong_type;
  bool operator==(const ManifestProblem&) const = default;
};

using Problems = std::vector<ManifestProblem>;

void push_manifest_problem(Problems& problems, ProblemKind kind, std::string_view path, std::string_view message);

// Each distinct message once, in the order first met, joined with single spaces.
std::string join_distinct_names(const Problems& problems);

// "It contributes {what} but does not ask for {permission}; the person is asked for everything an
// extension does." at `path`, of the kind `not_asked`.
void push_missing_permission_problem(std::string_view path, std::string_view what, std::string_view permission,
                                     Problems& problems);

}  // namespace morvik::extensions
