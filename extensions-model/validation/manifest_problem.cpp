/*
 * Builds the list of manifest problems and turns it into text: problems are appended to the
 * caller's list with a kind, a path and a sentence, and can then be joined for display. A kind's
 * written form comes from a table indexed by the enum.
 */
#include "extensions-model/validation/manifest_problem.hpp"

#include <array>
#include <set>

namespace morvik::extensions {

std::string_view problem_kind_text(ProblemKind kind) {
  // The order must match `ProblemKind` exactly, since the value is the index: `bad_id` is 4 and
  // gives "bad-id". A new kind needs its text at the same position and a larger array size.
  static constexpr std::array<std::string_view, 24> texts = {
      "not-json",           "missing",        "unknown-field",        "wrong-type",         "bad-id",
      "not-its-publishers", "versioned-name", "bad-version",          "bad-range",          "no-upper-bound",
      "incompatible-range", "unknown-kind",   "entry-mismatch",       "unknown-permission", "never-granted",
      "bad-scope",          "scope-escapes",  "unknown-contribution", "not-open-yet",       "duplicate",
      "not-asked",          "unresolved",     "doors-disagree",       "unsafe-value"};
  return texts[static_cast<std::size_t>(kind)];
}

void push_manifest_problem(Problems& problems, ProblemKind kind, std::string_view path, std::string_view message) {
  problems.push_back({std::string(path), std::string(message), kind});
}

std::string join_distinct_names(const Problems& problems) {
  std::set<std::string_view> seen;
  std::string out;
  for (const auto& p : problems) {
    // The set holds views into `problems`, which stays unchanged during the loop.
    if (!seen.insert(p.message).second) continue;
    if (!out.empty()) out += ' ';
    out += p.message;
  }
  return out;
}

void push_missing_permission_problem(std::string_view path, std::string_view what, std::string_view permission,
                                     Problems& problems) {
  push_manifest_problem(problems, ProblemKind::not_asked, path,
                        "It contributes " + std::string(what) + " but does not ask for " + std::string(permission) +
                            "; the person is asked for everything an extension does.");
}

}  // namespace morvik::extensions
