/*
 * Computes keyed HMAC-SHA-256 digests over a record's fields and compares them with the witnesses
 * stored in a stamp, sorting the records into lists by what has changed. The key comes from the
 * stamp itself, and a fresh witness goes through the same reader as a stored one, so both sides
 * are compared in one form. The resulting has_witness list then decides which records are copied
 * with their captured flag set. Nothing is kept between calls.
 */
#include "engine/core/ledger/witness.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/crypto/hmac.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace fs = std::filesystem;
namespace {

// Keeps the list's order, so {"D-1", "D-2"} gives "D-1,D-2" and reordering the ids yields a
// different string, which changes both sup and the p digest. An empty list gives an empty string.
std::string joined_supersedes(const RecordFields& r) {
  std::string out;
  for (const std::string& id : r.supersedes) {
    if (!out.empty()) out += ",";
    out += id;
  }
  return out;
}

// The order of the parts is part of the digest: moving, adding or dropping one makes every digest
// already stored under that layout stop matching.
std::string digest(std::string_view key, std::initializer_list<std::string_view> parts) {
  std::vector<Text> list;
  list.reserve(parts.size());
  for (const std::string_view part : parts) list.push_back(to_text(part));
  return crypto::hmac_sha256_hex(key, witness_text(list));
}

// The identity a key of the witness table names, read as the characters its bytes decode to.
std::string key_identity(std::string_view key) { return to_utf8(identity_key(TextView(to_text(key)))); }

}  // namespace

std::string witness_text(std::span<const Text> parts) {
  Text out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator keeps part boundaries distinct: {"ab", "c"} and {"a", "bc"} would otherwise
    // both read "abc". An empty part still gets its separator, so fields cannot shift places.
    if (i > 0) out.push_back(0x1F);
    out += trim_js(collapse_js_whitespace(nfc(parts[i])));
  }
  return to_utf8(out);
}

// Digests can only say that something changed. The until, supersedes, status and warrant values
// are therefore also stored in the clear, letting the check tell a promotion, a demotion and a
// binding revision apart.
JsValue witness_of(std::string_view key, const RecordFields& r) {
  const std::string id = identity_key(r.id);
  const std::string supersedes = joined_supersedes(r);
  JsObject w;
  js_object_insert(w, "v", JsValue(2));
  js_object_insert(w, "x", JsValue(digest(key, {id, r.status_raw, r.warrant_raw})));
  js_object_insert(w, "u", JsValue(r.until.str()));
  js_object_insert(w, "sup", JsValue(supersedes));
  js_object_insert(w, "a", JsValue(digest(key, {id, r.by, r.standing})));
  js_object_insert(w, "p", JsValue(digest(key, {id, r.status, r.warrant, r.at, r.until, supersedes, r.position})));
  js_object_insert(w, "s", JsValue(r.status.str()));
  js_object_insert(w, "w", JsValue(r.warrant.str()));
  return JsValue(std::move(w));
}

// Unlike witness_of, this hashes the id as the record writes it, not its identity key, so the two
// schemes agree only when both forms of the id give the same text.
LegacyWitness legacy_witness_of(std::string_view key, const RecordFields& r) {
  return {digest(key, {r.id, r.by, r.standing}),
          digest(key, {r.id, r.status, r.warrant, r.at, r.until, joined_supersedes(r), r.position})};
}

// Only a value that is not an object gives nullopt. A missing or non-string member reads as an
// empty string, which same_digest never matches.
std::optional<StoredWitness> read_stored_witness(const JsValue& value) {
  const JsObject* object = value.object();
  if (!object) return std::nullopt;
  StoredWitness w;
  const auto text = [&](std::string_view name) {
    const JsValue* member = object->find(name);
    const std::string* s = member ? member->string() : nullptr;
    return s ? *s : std::string();
  };
  w.x = text("x");
  w.u = text("u");
  w.sup = text("sup");
  w.a = text("a");
  w.p = text("p");
  w.s = text("s");
  w.w = text("w");
  if (const JsValue* v = object->find("v")) {
    // Only a whole number counts; a fraction such as 2.0 is written by no witness and reads as scheme 1.
    const auto& data = v->data();
    if (const auto* u = std::get_if<std::uint64_t>(&data)) w.v = static_cast<std::uint32_t>(*u);
  }
  // Presence alone counts here: an empty until or supersedes is still a known value that can be
  // compared.
  w.has_binding_values = object->find("u") && object->find("sup");
  return w;
}

namespace {

// Both non-empty and equal over their whole length, compared without stopping early.
bool same_digest(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return false;
  // Differing bits gather in diff, and it stays zero only if every byte pair is equal.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void sort_ids(std::vector<std::string>& ids) {
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::string& a, const std::string& b) { return js_string_cmp(a, b) < 0; });
}

}  // namespace

CaptureProvenance check_capture_witnesses(const JsValue* stamp, const std::vector<RecordFields>& records) {
  CaptureProvenance out;
  const JsObject* object = stamp ? stamp->object() : nullptr;
  if (!object) return out;
  const JsValue* key_value = object->find("captureWitnessKey");
  const std::string key = key_value && key_value->string() ? *key_value->string() : std::string();
  const JsValue* table_value = object->find("captureWitness");
  const JsObject* table = table_value ? table_value->object() : nullptr;
  if (key.empty() || !table) return out;
  out.witnessing = true;

  // The table by identity, walked in ascending byte order of its keys; the first entry of an
  // identity wins.
  // Each entry's identity, in table order, worked out once.
  struct Entry {
    const JsEntry* entry;
    std::string identity;
  };
  std::vector<Entry> entries;
  entries.reserve(table->size());
  for (const JsEntry& e : table->entries()) entries.push_back({&e, key_identity(e.key)});
  // These pointers, and the string views keying by_identity below, refer into entries, so entries
  // must not grow or move from here on.
  std::vector<const Entry*> by_key;
  by_key.reserve(entries.size());
  for (const Entry& e : entries) by_key.push_back(&e);
  std::stable_sort(by_key.begin(), by_key.end(),
                   [](const Entry* a, const Entry* b) { return a->entry->key < b->entry->key; });
  std::unordered_map<std::string_view, const JsValue*> by_identity;
  by_identity.reserve(by_key.size());
  for (const Entry* e : by_key) by_identity.try_emplace(e->identity, &e->entry->value);
  const auto find = [&](const std::string& identity) -> const JsValue* {
    const auto found = by_identity.find(identity);
    return found == by_identity.end() ? nullptr : found->second;
  };

  for (const RecordFields& r : records) {
    const std::string id = r.id.str();
    const JsValue* found = find(identity_key(r.id));
    const auto stored = found ? read_stored_witness(*found) : std::nullopt;
    // A record with no usable entry is reported only if it claims capture, or is governed and
    // locked; any other goes into no list.
    if (!stored) {
      if (r.captured) {
        out.unevidenced.push_back(id);
      } else if (is_structurally_governed(r) && lower_utf8(r.status) == "locked") {
        out.unwitnessed_binding.push_back(id);
      }
      continue;
    }
    out.has_witness.push_back(id);
    const JsValue fresh_value = witness_of(key, r);
    const auto fresh = read_stored_witness(fresh_value).value();
    const LegacyWitness legacy = legacy_witness_of(key, r);
    // A match under either scheme is enough. A failure here ends the record's checks, so its
    // apparatus is not judged.
    if (!same_digest(stored->a, fresh.a) && !same_digest(stored->a, legacy.attribution)) {
      out.attribution_changed.push_back(id);
      continue;
    }
    // Neither branch ends the checks: the apparatus result is reported alongside the one outcome
    // chosen below.
    if (stored->v >= 2 && !stored->x.empty()) {
      if (!same_digest(stored->x, fresh.x)) out.apparatus_changed.push_back(id);
    } else {
      out.apparatus_not_covered.push_back(id);
    }
    const std::string_view status = r.status;
    const std::string_view warrant = r.warrant;
    // Tested before the p digest, which covers status and warrant too and would report a mere
    // revision. Stored "open" against a current "locked" is a promotion, even if the warrant fell
    // from "decided" at the same time. An empty stored value proves no promotion.
    if ((!stored->s.empty() && stored->s != "locked" && status == "locked") ||
        (!stored->w.empty() && stored->w != "decided" && warrant == "decided")) {
      out.manually_promoted.push_back(id);
      continue;
    }
    if ((stored->s == "locked" && status != "locked") || (stored->w == "decided" && warrant != "decided")) {
      out.demoted.push_back(id);
      continue;
    }
    // Compared without the normalisation witness_text applies, so an until differing only in
    // Unicode composition is reported here although p would still match.
    if (stored->has_binding_values && (stored->u != r.until || stored->sup != fresh.sup)) {
      out.binding_revised.push_back(id);
      continue;
    }
    // What is left includes changes to at, position, or a status moving between two values other
    // than "locked". Without stored until and supersedes values, a change in those cannot be ruled
    // out, hence the separate list.
    if (!same_digest(stored->p, fresh.p) && !same_digest(stored->p, legacy.position)) {
      (stored->has_binding_values ? out.revised : out.revised_unclassified).push_back(id);
      continue;
    }
    out.witnessed.push_back(id);
  }

  std::unordered_set<std::string> present;
  present.reserve(records.size());
  for (const RecordFields& r : records) {
    if (auto canonical = canonical_decision_id(r.id)) present.insert(std::move(*canonical));
  }
  for (const Entry& e : entries) {
    // An entry that is not an object was never a witness, so it is not reported absent.
    if (!e.entry->value.object()) continue;
    if (!present.contains(e.identity)) out.absent.push_back(e.entry->key);
  }
  for (auto* list : {&out.witnessed, &out.unevidenced, &out.attribution_changed, &out.manually_promoted, &out.demoted,
                     &out.revised, &out.absent, &out.has_witness, &out.apparatus_not_covered, &out.revised_unclassified,
                     &out.unwitnessed_binding}) {
    sort_ids(*list);
  }
  return out;
}

std::optional<std::vector<RecordFields>> witnessed_records(const JsValue* stamp,
                                                           const std::vector<RecordFields>& records) {
  return witnessed_records(check_capture_witnesses(stamp, records), records);
}

// Here nullopt means that no record needs marking, not that the check failed.
std::optional<std::vector<RecordFields>> witnessed_records(const CaptureProvenance& checked,
                                                           const std::vector<RecordFields>& records) {
  std::unordered_set<std::string> witnessed;
  // The list holds every record with a readable entry, so one whose attribution or position
  // changed is marked as captured too.
  for (const std::string& id : checked.has_witness) {
    if (auto canonical = canonical_decision_id(id)) witnessed.insert(std::move(*canonical));
  }
  if (witnessed.empty()) return std::nullopt;
  // Mostly every witnessed record already says it was captured: then the records stand as they are,
  // and no copy of them is made.
  std::vector<std::size_t> marked;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].captured) continue;
    const auto canonical = canonical_decision_id(records[k].id);
    if (canonical && witnessed.contains(*canonical)) marked.push_back(k);
  }
  if (marked.empty()) return std::nullopt;
  std::vector<RecordFields> out = records;
  for (const std::size_t k : marked) out[k].captured = true;
  return out;
}

// Callers always get a full list, copied unchanged when there is nothing to mark.
std::vector<RecordFields> with_capture_authority(const JsValue* stamp, const std::vector<RecordFields>& records) {
  auto marked = witnessed_records(stamp, records);
  return marked ? std::move(*marked) : records;
}

}  // namespace morvik::engine::ledger
