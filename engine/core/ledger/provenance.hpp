#pragma once
// What the capture witnesses found, told to a person: one finding per kind of hand edit (a proposal
// marked binding, a changed attribution, a demotion, edited reading lines, a revised end date or
// supersession, an ordinary revision, records with no witness, witnessed records that vanished),
// each naming every affected id once, under the most serious heading that fits. Tamper-evidence,
// not proof. Pure apart from what the witness check reads; never fails.

#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/integrity.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine::ledger {

// `stamp` is the parsed install stamp, or null; `records` in ledger order; `ledger_label` names
// the ledger in the sentence about vanished records.
// The same from `checked`, the check of `records` against the stamp already made.
std::vector<IntegrityIssue> capture_provenance_findings(const CaptureProvenance& checked,
                                                        const std::vector<RecordFields>& records,
                                                        std::string_view ledger_label);
std::vector<IntegrityIssue> capture_provenance_findings(const JsValue* stamp, const std::vector<RecordFields>& records,
                                                        std::string_view ledger_label);

}  // namespace morvik::engine::ledger
