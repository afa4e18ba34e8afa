#pragma once
// The answer of `morvik check`, made from one check report. The report's own severity stays the
// grade; this step only decides whether every guard could actually run, names the guards behind a
// grade that is not clean, and turns one install fact (another release of the Node engines) into a
// finding. The same step reads the native report and the kit launcher's JSON, so it reads only a
// handful of fields and treats a missing or mistyped one as absent.

#include <nlohmann/json_fwd.hpp>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

// Never fails: a report whose grade this contract does not know becomes an "unparseable-output"
// answer that claims nothing was verified. The result keeps a copy of the report.
OperationOutcome check_verdict(const nlohmann::json& report);

}  // namespace morvik::engine
