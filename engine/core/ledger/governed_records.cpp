#include "engine/core/ledger/governed_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "common/fs/read_file.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/authorised_records.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/provenance.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/witness.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/presence_limit.hpp"

namespace morvik::engine::ledger {
double decision_id_number(std::string_view id) {
  // Up to fifteen digits the number is a whole one below 2^53, which a double holds exactly: it is
  // what strtod reads from them.
  std::uint64_t small = 0;
  std::size_t count = 0;
  for (const char c : id)
    if (c >= '0' && c <= '9' && ++count <= 15) small = small * 10 + static_cast<std::uint64_t>(c - '0');
  if (count <= 15) return static_cast<double>(small);
  std::string digits;
  for (const char c : id)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return 0;
  const double value = std::strtod(digits.c_str(), nullptr);
  return std::isnan(value) ? 0 : value;
}

void sort_record_views(std::vector<const RecordFields*>& records) {
  // Each id's number is read once, not at every comparison.
  std::vector<std::pair<const RecordFields*, double>> keyed;
  keyed.reserve(records.size());
  for (const RecordFields* r : records) keyed.emplace_back(r, decision_id_number(r->id));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first->at.view() != b.first->at.view()) return utf16_less(b.first->at, a.first->at);
    return a.second > b.second;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) records[i] = keyed[i].first;
}

namespace {

// What the derivation reads, beside the repository's brain root: the same inputs give the same
// records. The ledger is the request's one reading of its bytes, the same while the bytes are.
struct GovernedInputs {
  std::shared_ptr<const DecodedLedger> ledger;
  std::string stamp_state;
  std::string stamp_text;
  std::string now;
  bool operator==(const GovernedInputs&) const = default;
};

GovernedRecords derive_governed_records(const std::string& ledger_path,
                                        const std::shared_ptr<const DecodedLedger>& ledger,
                                        const JsonFileRead& stamp_read, const std::string& now) {
  const DecodedLedger& decoded = *ledger;
  GovernedRecords out;
  out.ledger_path = ledger_path;
  if (is_js_blank(decoded.text())) {
    out.emptied = true;
    return out;
  }
  out.present = true;
  const auto damage = diagnose_ledger_damage(ledger, out.ledger_path);
  if (std::any_of(damage.begin(), damage.end(), [](const LedgerDamage& d) { return d.fatal; })) {
    out.unavailable = true;
    return out;
  }

  // The stamp is read once, for the witness and the presence limit alike; any state but parsed is no
  // stamp.
  std::optional<JsValue> stamp;
  if (stamp_read.state == "parsed" && stamp_read.document) stamp = js_value_of(stamp_read.document->root());
  const JsValue* stamp_value = stamp ? &*stamp : nullptr;
  const Text at = to_text(now);
  const auto authorised = authorised_records(ledger, stamp_value, at, out.ledger_path);
  const std::vector<RecordFields>& records = authorised->records();
  const CaptureProvenance& provenance = authorised->witnesses;

  std::unordered_set<std::string> withheld;
  for (const auto* list : {&provenance.manually_promoted, &provenance.attribution_changed})
    for (const std::string& id : *list) withheld.insert(id);
  // What the record lists point into: the authorised records and, with a withheld record, the
  // eligible ones, copied once. Without a withheld record every record is eligible, and no copy of
  // them is made.
  struct Held {
    std::shared_ptr<const AuthorisedRecords> authorised;
    std::vector<RecordFields> kept;
  };
  auto held = std::make_shared<Held>(Held{authorised, {}});
  std::vector<RecordFields>& kept = held->kept;
  if (!withheld.empty())
    for (const RecordFields& r : records)
      if (!withheld.contains(r.id.str())) kept.push_back(r);
  const std::vector<RecordFields>& eligible = withheld.empty() ? records : kept;
  out.held = held;

  // With every record eligible, the facts are the ones the integrity report was worked out from.
  const SupersessionFacts own_facts = withheld.empty() ? SupersessionFacts{} : supersession_facts(eligible, at);
  const SupersessionFacts& facts = withheld.empty() ? authorised->facts : own_facts;
  // The records in force that replace the same predecessor as another one in force: the successors of
  // the rival groups of the same facts.
  out.rivals = withheld.empty() ? authorised->rivals : rival_successors(eligible, facts);
  std::unordered_set<std::string_view> contested_set;
  for (const RivalGroup& group : out.rivals) contested_set.insert(group.successors.begin(), group.successors.end());
  out.in_force = facts.binding.size();
  for (const RecordFields* r : facts.binding)
    if (contested_set.contains(r->id.view())) out.contested.push_back(r);
  sort_record_views(out.contested);

  for (const IntegrityIssue& issue : authorised->integrity) out.issues.push_back({issue.kind, issue.detail});
  for (const IntegrityIssue& issue : authorised->provenance) {
    if (issue.kind == "record-manually-promoted" || issue.kind == "record-capture-attribution-changed")
      out.issues.push_back({issue.kind, issue.detail});
  }

  out.presence_limit = static_cast<std::uint32_t>(resolve_presence_limit(stamp_read, stamp_value).limit);
  out.vouched = provenance.witnessed;
  // The binding records no rival contests: `active_among` of them, from the contest found above.
  out.commitments = facts.binding;
  std::erase_if(out.commitments, [&](const RecordFields* r) { return contested_set.contains(r->id.view()); });
  sort_record_views(out.commitments);
  out.lapsed = lapsed_among(eligible, facts, at);
  const std::size_t active = out.commitments.size();
  out.admission = Admission{.active = active, .at_limit = active >= 100, .over = active > 100};
  return out;
}

}  // namespace

namespace {

// The governed records of `decoded` (the reading of the ledger at `ledger_path`) with the install
// stamp as it stands and `now`. One request asks for them from several of its steps (the surfaces,
// their coverage, the presence limit); the last derivation is kept with the reading, stamp and
// instant it was made from, so the ledger is parsed once while it stays as it was.
std::shared_ptr<const GovernedRecords> kept_or_derived(const std::filesystem::path& repository,
                                                       const std::string& ledger_path,
                                                       std::shared_ptr<const DecodedLedger> decoded,
                                                       const std::string& now) {
  const JsonFileRead stamp_read = read_json_file_checked(install_stamp_path(repository));
  GovernedInputs inputs{std::move(decoded), stamp_read.state, stamp_read.text, now};
  struct Kept {
    std::mutex mutex;
    std::optional<std::pair<GovernedInputs, std::shared_ptr<const GovernedRecords>>> last;
  };
  // Never destroyed: taking a whole reading apart when the process ends would only cost time.
  static Kept& kept = *new Kept;
  {
    const std::lock_guard lock(kept.mutex);
    if (kept.last && kept.last->first == inputs && kept.last->second->ledger_path == ledger_path)
      return kept.last->second;
  }
  auto out =
      std::make_shared<const GovernedRecords>(derive_governed_records(ledger_path, inputs.ledger, stamp_read, now));
  const std::lock_guard lock(kept.mutex);
  kept.last.emplace(std::move(inputs), out);
  return out;
}

}  // namespace

std::shared_ptr<const GovernedRecords> read_governed_records(const std::filesystem::path& repository,
                                                             const std::string& now) {
  const std::string root = resolve_brain_root(repository);
  const std::string ledger_path = root + "/DECISIONS-LEDGER.md";
  std::shared_ptr<const DecodedLedger> decoded;
  {
    const auto file = read_ledger_file(repository / root / "DECISIONS-LEDGER.md", std::uint64_t{256} << 20);
    if (!file) {
      auto out = std::make_shared<GovernedRecords>();
      out->ledger_path = ledger_path;
      return out;
    }
    decoded = file->reading;
  }
  return kept_or_derived(repository, ledger_path, std::move(decoded), now);
}

void prepare_governed_records(const std::filesystem::path& repository, std::shared_ptr<const DecodedLedger> reading,
                              const std::string& now) {
  (void)kept_or_derived(repository, resolve_brain_root(repository) + "/DECISIONS-LEDGER.md", std::move(reading), now);
}

}  // namespace morvik::engine::ledger
