#pragma once
// The one builder of status rows. Every row function hands it the row's fixed texts, its three
// counts, its findings and the extent its label speaks for; the builder sorts and neutralises the
// findings and derives applicability, the result word and the certification word once, so no
// reader of a row ever recomputes them.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

// The fixed part of a row.
struct RowDefinition {
  std::string id;
  std::string label;
  std::string concern;
  std::string severity;
  std::optional<std::string> empty_note;
  std::optional<std::string> headline_clause;
  bool unavailable = false;
};

// A finding before it is made safe. `rank` only orders findings (lower first); `authority` marks a
// detail the product composed from its own wording and already-neutralised pieces, which keeps its
// Markdown.
struct RowFinding {
  std::string detail;
  std::optional<std::string> file;
  std::int32_t rank = 0;
  bool authority = false;
};

IntelCheck make_check(const RowDefinition& definition, std::uint64_t examined, std::uint64_t failing,
                      std::uint64_t flagged, std::vector<RowFinding> findings,
                      std::optional<CheckExtent> extent = std::nullopt);

// The row as the report writes it: every field but the evidence, `verifiedNote` only when set.
nlohmann::json check_row_json(const IntelCheck& row);

}  // namespace morvik::engine
