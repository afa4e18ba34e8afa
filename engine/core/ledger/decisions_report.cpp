/*
 * Turns the ledger's records into a decisions report and wraps that report in an operation
 * outcome. The entry point finds the ledger's folder, reads the bytes and has them checked for
 * damage before it resolves any record. Resolution first builds sets of canonical keys for the
 * instant asked about, then gives each record one state from them, links replaced records to their
 * replacements, counts, and finally reverses and filters. The links are held as indexes into the
 * entry list, so the list must keep ledger order until they have been followed.
 */
#include "engine/core/ledger/decisions_report.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <variant>

#include "common/fs/read_file.hpp"
#include "common/text/os_error.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/record_id.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

using ledger::RecordFields;

// Sets and lookups here compare this key rather than the id as written, so spellings with one
// canonical form meet as one identity.
std::string key_of(std::string_view text) { return canonical_record_id(text); }

std::set<std::string> keys_of(const std::vector<const RecordFields*>& records) {
  std::set<std::string> out;
  for (const RecordFields* r : records) out.insert(key_of(r->id));
  return out;
}

}  // namespace

DecisionsResult ledger_records_in_force(const std::vector<RecordFields>& records, const std::string& path,
                                        const std::string& now, bool keep_all) {
  // The supersession rules are worked out once for the instant asked about; only the binding set
  // with lapse ignored is asked for again.
  const ledger::SupersessionFacts facts = ledger::supersession_facts(records, ledger::to_text(now));
  std::set<std::string> superseded;
  // An entry without an id has nothing to match a record by, so it is passed over.
  for (const auto& id : facts.superseded)
    if (id) superseded.insert(key_of(*id));
  const std::set<std::string> in_force_now = keys_of(facts.binding);
  const std::set<std::string> in_force_ever = keys_of(ledger::binding_set(records, {}));
  // The retirements that take effect, and what they retire.
  const auto& ambiguous = facts.ambiguous;
  const auto& cycles = facts.cycles;
  std::set<std::string> retirements, retired;
  for (const RecordFields& r : records) {
    // A retirement that is not in effect, or that sits in a cycle, retires nothing and does not
    // get the Retirement state below.
    if (r.status != "retirement" || !ledger::orders_retirement(r, ambiguous) || cycles.contains(r.id.str())) continue;
    retirements.insert(key_of(r.id));
    const auto own = ledger::canonical_decision_id(r.id);
    for (const std::string& named : r.supersedes) {
      const auto id = ledger::canonical_decision_id(named);
      // A retirement that names itself must not retire itself, and a name that yields no decision
      // id has no target.
      if (id == own || !id) continue;
      retired.insert(key_of(*id));
    }
  }

  DecisionsResult report{.ledger = path};
  std::vector<Decision> entries;
  entries.reserve(records.size());
  for (const RecordFields& r : records) {
    Decision d{.id = r.id.str(),
               .id_key = key_of(r.id),
               .heading = r.heading.str(),
               .position = r.position.str(),
               .why = r.why.str(),
               .when = r.when.str(),
               .until = r.until.str(),
               .by = r.by.str(),
               .standing = r.standing.str(),
               .at = r.at.str(),
               .captured = r.captured,
               .status = r.status.str(),
               .warrant = r.warrant.str()};
    d.supersedes = r.supersedes;
    // The first match wins, so the order is the rule: a record both retired and superseded shows
    // as Retired, and Lapsed is reached only when nothing earlier explains why the record does not
    // bind. For example, a locked record whose term has ended is absent from in_force_now but
    // present in in_force_ever, which makes it Lapsed.
    d.state = in_force_now.contains(d.id_key)    ? DecisionState::InForce
              : retired.contains(d.id_key)       ? DecisionState::Retired
              : retirements.contains(d.id_key)   ? DecisionState::Retirement
              : superseded.contains(d.id_key)    ? DecisionState::Superseded
              : d.status == "proposed"           ? DecisionState::Proposed
              : in_force_ever.contains(d.id_key) ? DecisionState::Lapsed
                                                 : DecisionState::NotBinding;
    entries.push_back(std::move(d));
  }
  // Which records name each identity in their Supersedes line, each once and in ledger order, so
  // every record finds what replaced it without reading every other record again.
  std::unordered_map<std::string, std::vector<std::size_t>> named_by;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::set<std::string> keys;
    // The set folds repeats: if entry 4 names one decision twice, named_by gets a single 4 under
    // that key.
    for (const std::string& s : entries[i].supersedes) keys.insert(canonical_record_id(s));
    for (const std::string& key : keys) named_by[key].push_back(i);
  }
  for (Decision& d : entries) {
    if (d.state != DecisionState::Superseded && d.state != DecisionState::Retired) continue;
    const auto found = named_by.find(d.id_key);
    if (found == named_by.end()) continue;
    for (const std::size_t i : found->second) {
      const Decision& other = entries[i];
      // Being named is not enough: a proposed record may list this one in its Supersedes line, yet
      // only a locked one is reported as having replaced it.
      if (d.state == DecisionState::Superseded && other.status == "locked") d.superseded_by.push_back(other.id);
      if (d.state == DecisionState::Retired && other.state == DecisionState::Retirement)
        d.retired_by.push_back(other.id);
    }
  }
  DecisionCounts& c = report.counts;
  // Counting comes before the filter below, so the totals cover the whole ledger: with five
  // records of which three bind, total is 5 even when only three are returned.
  for (const Decision& d : entries) {
    switch (d.state) {
      case DecisionState::InForce:
        ++c.in_force;
        break;
      case DecisionState::Superseded:
        ++c.superseded;
        break;
      case DecisionState::Proposed:
        ++c.proposed;
        break;
      case DecisionState::Lapsed:
        ++c.lapsed;
        break;
      case DecisionState::NotBinding:
        ++c.not_binding;
        break;
      case DecisionState::Retired:
        ++c.retired;
        break;
      case DecisionState::Retirement:
        ++c.retirements;
        break;
    }
  }
  c.total = entries.size();
  // Reversing is what puts the newest first, given that the ledger appends. It invalidates the
  // indexes in named_by, which are no longer needed: superseded_by and retired_by hold ids.
  std::reverse(entries.begin(), entries.end());
  // The entries become the report's decisions in place, without a second list beside them.
  if (!keep_all) std::erase_if(entries, [](const Decision& d) { return d.state != DecisionState::InForce; });
  report.decisions = std::move(entries);
  return report;
}

OperationOutcome brain_decisions_report(const fs::path& repository, bool all, const std::string& now) {
  auto root = brain_root_or_refusal(repository);
  if (auto* refused = std::get_if<OperationOutcome>(&root)) return std::move(*refused);
  const std::string path = std::get<std::string>(root) + "/DECISIONS-LEDGER.md";
  // The size limit passed is 256 MiB (256 shifted left by 20 bits).
  auto bytes = morvik::fs::read_file(repository / path, std::uint64_t{256} << 20);
  OperationOutcome out;
  // A missing ledger is an ordinary state, answered with a note and an empty result; it has to be
  // told apart before the general failure below, which reports an engine error.
  if (!bytes && bytes.error().kind == morvik::fs::ReadError::Kind::missing) {
    const std::string sentence = "This repository has no decisions ledger yet.";
    out.outcome = EngineOutcome::Note;
    out.summary = sentence;
    out.findings.push_back({"no-ledger", FindingSeverity::Note, sentence, std::nullopt, "decisions"});
    out.result = DecisionsResult{};
    return out;
  }
  if (!bytes)
    return could_not_run(
        EngineErrorKind::EngineFailed, "The decisions ledger could not be read.",
        text::os_error_text(bytes.error().error ? bytes.error().error : std::make_error_code(std::errc::io_error)));
  // The bytes are handed over here and must not be read afterwards.
  ledger::CheckedLedger checked = ledger::read_checked_ledger(std::move(*bytes), path);
  if (const auto& damage = checked.damage) {
    out.outcome = EngineOutcome::Blocking;
    out.summary = damage->detail;
    out.findings.push_back(
        {damage->kind, FindingSeverity::Blocking, damage->detail, path, "decisions", damage->position});
    // The result names the ledger but carries no decisions, so its zero counts must be read
    // together with the blocking outcome.
    out.result = DecisionsResult{.ledger = path};
    return out;
  }
  DecisionsResult report = ledger_records_in_force(std::move(checked.fields), path, now, all);
  out.outcome = EngineOutcome::Clean;
  // The summary takes its numbers from the report, so it has to be built before the report is
  // moved into the outcome.
  out.summary = std::to_string(report.counts.in_force) + " decision(s) in force in " + path + ", of " +
                std::to_string(report.counts.total) + " recorded.";
  out.result = std::move(report);
  return out;
}

}  // namespace morvik::engine
