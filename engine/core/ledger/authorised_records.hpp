#pragma once
// The ledger's records as the install stamp's capture witnesses leave them, with their integrity
// report and their capture provenance findings, worked out once for every step of a request that
// reads the same ledger with the same stamp at the same instant (the examination and the governed
// records alike). Pure apart from keeping the last answer; safe from any thread.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/integrity.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine::ledger {

struct AuthorisedRecords {
  // with_capture_authority of the reading's fields: the reading's own when the stamp witnesses none.
  const std::vector<RecordFields>& records() const { return marked ? *marked : ledger->readout.fields; }
  SupersessionFacts facts;              // supersession_facts of the records at the instant asked about
  std::vector<RivalGroup> rivals;       // rival_successors of the records
  IntegrityReport integrity;            // integrity_report of the records
  IntegrityReport provenance;           // capture_provenance_findings of the records
  CaptureProvenance reading_witnesses;  // check_capture_witnesses of the reading's own fields
  CaptureProvenance witnesses;          // check_capture_witnesses of the records
  std::shared_ptr<const DecodedLedger> ledger;
  std::optional<std::vector<RecordFields>> marked;
};

// `stamp` is the parsed install stamp, or null; `label` names the ledger in the sentences. The last
// answer is given again while the reading, the stamp's content, `now` and `label` are the same.
std::shared_ptr<const AuthorisedRecords> authorised_records(const std::shared_ptr<const DecodedLedger>& ledger,
                                                            const JsValue* stamp, TextView now, std::string_view label);

// The supersession facts of the last authorised answer when it was worked out from the reading's own
// fields, else nothing. What the facts say of identities does not depend on the instant.
std::shared_ptr<const SupersessionFacts> kept_reading_facts(const std::shared_ptr<const DecodedLedger>& ledger);

// `lapsed_records` of the reading's own fields at `now`, the records pointing into `ledger`. The
// supersession facts of the last authorised answer serve when it was worked out from those same
// fields at the same instant, so they are not worked out again.
std::vector<const RecordFields*> lapsed_in_reading(const std::shared_ptr<const DecodedLedger>& ledger, TextView now);

}  // namespace morvik::engine::ledger
