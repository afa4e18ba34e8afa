#pragma once
// The machine-readable result of one adoption run: the plan's rows as the consent interface reads
// them and the whole operation ledger with its outcome, laid out as JSON.stringify(value, null, 2)
// lays it out, keys in a fixed order, followed by one line feed.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/surfaces/surface_refresh.hpp"

namespace morvik::engine {

// The three path lists of a plan: what writes, what was opted out, what is left as the person's.
struct SurfacePartition {
  std::vector<std::string> will_write, skipped, preserved;
};
SurfacePartition partition_surfaces_by_class(const std::vector<SurfacePlanEntry>& entries);

JsValue adopt_entry_json(const SurfacePlanEntry& entry);

// A free-form ledger value with its objects' keys in the document's fixed order.
JsValue ordered_free_value(const nlohmann::json& value);

std::string adopt_machine_document(std::string_view repo_root, const std::vector<SurfacePlanEntry>& entries,
                                   const SurfacePartition& lists, const governed::Ledger& ledger,
                                   const governed::OperationOutcome& outcome);

// The document of a run whose planning failed: `operation` "apply" or "plan", the root, four empty
// lists and the error's detail.
std::string adopt_failure_document(bool apply, std::string_view repo_root, std::string_view error);

}  // namespace morvik::engine
