#include "engine/core/ledger/authorised_records.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "engine/core/base/shared_work.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/provenance.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine::ledger {
namespace {

// What the answer is worked out from.
struct Key {
  std::shared_ptr<const DecodedLedger> ledger;
  std::optional<std::string> stamp;  // its JSON text: the stamp is read as JavaScript reads it
  Text now;
  std::string label;
  bool operator==(const Key&) const = default;
};

// The last answer and what it was worked out from.
struct Kept {
  std::mutex mutex;
  std::optional<Key> key;
  std::shared_ptr<const AuthorisedRecords> answer;
};
// Never destroyed: taking a whole reading apart when the process ends would only cost time.
Kept& kept_answer() {
  static Kept& kept = *new Kept;
  return kept;
}

// The number of records from which work that needs none of the others' answers runs beside them.
constexpr std::size_t k_records_beside = 1024;

}  // namespace

std::shared_ptr<const AuthorisedRecords> authorised_records(const std::shared_ptr<const DecodedLedger>& ledger,
                                                            const JsValue* stamp, TextView now,
                                                            std::string_view label) {
  Kept& kept = kept_answer();
  Key key{ledger, stamp ? std::optional(json_stringify(*stamp)) : std::nullopt, Text(now), std::string(label)};
  {
    const std::lock_guard lock(kept.mutex);
    if (kept.key == key) return kept.answer;
  }
  auto answer = std::make_shared<AuthorisedRecords>();
  answer->ledger = ledger;
  // Each record is checked against the stamp once for the reading as it stands, and once more only
  // when the witnesses mark records captured.
  answer->reading_witnesses = check_capture_witnesses(stamp, ledger->readout.fields);
  answer->marked = witnessed_records(answer->reading_witnesses, ledger->readout.fields);
  answer->witnesses = answer->marked ? check_capture_witnesses(stamp, *answer->marked) : answer->reading_witnesses;
  // What each record says alone needs none of the supersession facts, so in a ledger of some size it
  // is read beside them (where it is asked for when no thread can be had).
  const std::vector<RecordFields>& records = answer->records();
  SideWork<IntegrityReport> record_by_record;
  if (records.size() >= k_records_beside)
    record_by_record = side_work([&records] { return record_by_record_findings(records); });
  answer->facts = supersession_facts(answer->records(), now);
  answer->rivals = rival_successors(answer->records(), answer->facts);
  answer->integrity =
      integrity_report(record_by_record.valid() ? record_by_record.get() : record_by_record_findings(records),
                       answer->records(), answer->facts, answer->rivals, label);
  answer->provenance = capture_provenance_findings(answer->witnesses, answer->records(), label);
  const std::lock_guard lock(kept.mutex);
  kept.key = std::move(key);
  kept.answer = answer;
  return answer;
}

std::shared_ptr<const SupersessionFacts> kept_reading_facts(const std::shared_ptr<const DecodedLedger>& ledger) {
  Kept& kept = kept_answer();
  const std::lock_guard lock(kept.mutex);
  if (!kept.key || kept.key->ledger != ledger || kept.answer->marked) return nullptr;
  return {kept.answer, &kept.answer->facts};
}

std::vector<const RecordFields*> lapsed_in_reading(const std::shared_ptr<const DecodedLedger>& ledger, TextView now) {
  std::shared_ptr<const AuthorisedRecords> answer;
  {
    Kept& kept = kept_answer();
    const std::lock_guard lock(kept.mutex);
    if (kept.key && kept.key->ledger == ledger && kept.key->now == now && !kept.answer->marked) answer = kept.answer;
  }
  const std::vector<RecordFields>& records = ledger->readout.fields;
  return answer ? lapsed_among(records, answer->facts, now) : lapsed_records(records, now);
}

}  // namespace morvik::engine::ledger
