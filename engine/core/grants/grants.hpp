#pragma once
// `brain grants`: the person's standing permissions, read from the decisions ledger. A grant is a
// record whose "Now held" text hands one class of choice to the system within a scope; it binds
// only when recorded with standing and in force, and it informs when recorded without standing.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

struct GrantText {
  std::string class_name;
  GrantScope scope;
  std::optional<std::string> constraint;
  std::optional<std::string> asked;
  std::optional<std::string> words;
};

// The grant a "Now held" text declares, or nothing when it is not a usable grant.
std::optional<GrantText> grant_of_record(std::string_view now_held);

// Whether a held grant covers `class_name` in `scope` (binding, when `normative`), and which.
GrantCovering grant_coverage(const std::vector<HeldGrant>& grants, const std::string& class_name,
                             const GrantScope& scope, bool normative);

struct GrantQuestion {
  std::string class_name;
  GrantScope scope;
  bool normative = false;
};

OperationOutcome brain_grants_operation(const std::filesystem::path& repository, bool all, const std::string& now,
                                        const std::optional<GrantQuestion>& question);

}  // namespace morvik::engine
