#include "engine/core/ledger/authorised_records.hpp"

#include <mutex>
#include <optional>
#include <string>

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

}  // namespace

std::shared_ptr<const AuthorisedRecords> authorised_records(const std::shared_ptr<const DecodedLedger>& ledger,
                                                            const JsValue* stamp, TextView now,
                                                            std::string_view label) {
  struct Kept {
    std::mutex mutex;
    std::optional<Key> key;
    std::shared_ptr<const AuthorisedRecords> answer;
  };
  // Never destroyed: taking a whole reading apart when the process ends would only cost time.
  static Kept& kept = *new Kept;
  Key key{ledger, stamp ? std::optional(json_stringify(*stamp)) : std::nullopt, Text(now), std::string(label)};
  {
    const std::lock_guard lock(kept.mutex);
    if (kept.key == key) return kept.answer;
  }
  auto answer = std::make_shared<AuthorisedRecords>();
  answer->ledger = ledger;
  answer->marked = witnessed_records(stamp, ledger->readout.fields);
  answer->facts = supersession_facts(answer->records(), now);
  answer->integrity = integrity_report(answer->records(), answer->facts, label);
  answer->provenance = capture_provenance_findings(stamp, answer->records(), label);
  const std::lock_guard lock(kept.mutex);
  kept.key = std::move(key);
  kept.answer = answer;
  return answer;
}

}  // namespace morvik::engine::ledger
