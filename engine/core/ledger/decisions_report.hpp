#pragma once
// `brain decisions`: every record of the decisions ledger with the state it stands in at the
// request's instant (in force, retired, a retirement, superseded, proposed, lapsed, not binding),
// newest first, with the counts of each state. The grants and plan reads resolve records the same way.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/ledger/record.hpp"

namespace morvik::engine {

// The records resolved at `now`, newest first; only those that bind unless `keep_all`.
DecisionsResult ledger_records_in_force(const std::vector<ledger::RecordFields>& records, const std::string& path,
                                        const std::string& now, bool keep_all);

OperationOutcome brain_decisions_report(const std::filesystem::path& repository, bool all, const std::string& now);

}  // namespace morvik::engine
