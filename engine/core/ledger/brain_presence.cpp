#include "engine/core/ledger/brain_presence.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/fs/read_file.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/authorised_records.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/integrity.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace {

namespace stdfs = std::filesystem;

bool reports(const stdfs::path& file) {
  std::error_code ec;
  (void)stdfs::symlink_status(file, ec);
  return !ec;
}

}  // namespace

RecordEvidence brain_presence(const stdfs::path& repository) {
  RecordEvidence e;
  const std::string root = resolve_brain_root(repository);
  e.ledger_path = root + "/DECISIONS-LEDGER.md";
  stdfs::path ledger = repository;
  for (std::size_t at = 0; at <= e.ledger_path.size();) {
    const std::size_t end = std::min(e.ledger_path.find('/', at), e.ledger_path.size());
    ledger /= e.ledger_path.substr(at, end - at);
    at = end + 1;
  }
  std::error_code ec;
  if (!stdfs::exists(stdfs::symlink_status(ledger, ec)) || ec) {
    const bool installed = reports(ledger.parent_path() / "00_NAVIGATION.md") ||
                           reports(repository / "tools" / "brain" / "brain-kit.json");
    e.reader_state = installed ? "missing" : "no-brain";
    e.grade = "absent";
    return e;
  }
  const auto file = ledger::read_ledger_file(ledger, fs::k_state_file_limit);
  if (!file) {
    e.reader_state = "unreadable";
    e.grade = "unavailable";
    return e;
  }
  const auto& decoded = file->reading;
  bool corrupt = false, emptied = false, malformed = false;
  for (const ledger::LedgerDamage& d : ledger::diagnose_ledger_damage(decoded, e.ledger_path)) {
    corrupt = corrupt || d.kind == "ledger-corrupt";
    emptied = emptied || d.kind == "ledger-emptied";
    malformed = malformed || d.kind == "ledger-malformed";
  }
  if (corrupt || emptied || malformed) {
    e.reader_state = corrupt ? "corrupt" : emptied ? "emptied" : "malformed";
    e.grade = "unavailable";
    return e;
  }
  // The ids are sorted afterwards, so the ids of one identity need no order among themselves; only
  // a contested one is written. Each identity keeps its first record until a second one appears.
  const auto& records = decoded->readout.fields;
  struct First {
    const ledger::FieldText* id;
    bool written;
  };
  std::unordered_map<std::string_view, First> by_identity;
  const auto add = [&](std::string_view identity, const ledger::FieldText& id) {
    const auto [it, fresh] = by_identity.try_emplace(identity, First{&id, false});
    if (fresh) return;
    if (!it->second.written) {
      e.contested_ids.emplace_back(*it->second.id);
      it->second.written = true;
    }
    e.contested_ids.emplace_back(id);
  };
  std::vector<std::string> keys;  // the identities worked out here, when the reading's facts are not kept
  if (const auto facts = ledger::kept_reading_facts(decoded)) {
    // An identity is the canonical id, whose groups the facts hold, or the id as written when it has
    // none; no id without a canonical one is spelled as a canonical id.
    for (const auto& [canonical, group] : facts->collisions)
      for (const ledger::RecordFields* r : group) e.contested_ids.emplace_back(r->id);
    for (std::size_t i = 0; i < records.size(); ++i)
      if (!facts->canonical[i]) add(records[i].id.view(), records[i].id);
  } else {
    keys.reserve(records.size());  // never moved: the table holds views of them
    for (const ledger::RecordFields& r : records) add(keys.emplace_back(ledger::identity_key(r.id)), r.id);
  }
  std::ranges::sort(e.contested_ids);
  e.contested_ids.erase(std::unique(e.contested_ids.begin(), e.contested_ids.end()), e.contested_ids.end());
  e.reader_state = "readable";
  e.grade = e.contested_ids.empty() ? "trusted" : "ambiguous";
  return e;
}

ApparatusCapacity apparatus_count_against_limit(const std::vector<ledger::RecordFields>& records,
                                                ledger::TextView now) {
  ApparatusCapacity c;
  c.active = ledger::active_commitments(records, now).size();
  c.at_limit = c.active > 99;
  c.over = c.active > 100;
  return c;
}

std::vector<ledger::RecordFields> sort_record_views(const std::vector<const ledger::RecordFields*>& records) {
  std::vector<const ledger::RecordFields*> sorted = records;
  ledger::sort_record_views(sorted);
  std::vector<ledger::RecordFields> out;
  out.reserve(sorted.size());
  for (const ledger::RecordFields* r : sorted) out.push_back(*r);
  return out;
}

}  // namespace morvik::engine
