#pragma once
// The record identity and standing rules and the binding set: which decision an id names, whether a
// field value states anything, whether a record carries the whole warrant, and which commitments
// are in force at an instant. Every reader that counts or presents commitments takes them from
// here, so no two readers disagree. All operations are pure and never fail.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger {

// "D-" and the number without leading zeros ("D-0" for all zeros) when the comparison key of
// `text` is "D-" and ASCII digits; nothing otherwise.
std::optional<Text> canonical_decision_id(TextView text);
// The same over UTF-8.
std::optional<std::string> canonical_decision_id(std::string_view text);
// The canonical id of `text`, else `text` itself.
Text identity_key(TextView text);
std::string identity_key(std::string_view text);
// The part of a field value that states something (a slice), or empty: trimmed, not beginning with
// a separator ("— not stated —"), holding some letter or number.
TextView meaningful_field_text(TextView text);
// Whether the UTF-8 `text` has a meaningful part.
bool states_something(std::string_view text);
// The position of a record not yet written: it begins "(replace me)" in any letter case.
bool is_placeholder_position(std::string_view position);
// A status, warrant "decided", and a recorder and a standing that state something.
bool is_structurally_governed(const RecordFields& record);
// The `id` values of records whose identity another record shares.
std::unordered_set<std::string> ambiguous_ids(const std::vector<RecordFields>& records);
bool orders_retirement(const RecordFields& record, const std::unordered_set<std::string>& ambiguous);
// Whether the end date `until` has passed at the instant `now`; false when either is empty. A plain
// date runs to the last millisecond of its day in UTC; texts that are not instants compare as text.
bool has_lapsed(TextView until, TextView now);
bool has_lapsed(std::string_view until, TextView now);
// The records whose identity key is `key`, in ledger order.
std::vector<const RecordFields*> records_with_identity(const std::vector<RecordFields>& records, std::string_view key);

// Identities given numbers 0, 1, 2, … in the order they are first seen. A canonical id of a small
// number ("D-" and digits without leading zeros) is found by its number, any other key through a
// hash table of views, which must outlive the numbering.
class IdentityNumbers {
 public:
  explicit IdentityNumbers(std::size_t expected);  // about how many identities are to come
  std::size_t size() const { return count_; }
  // The number of `key` and whether it was given just now.
  std::pair<std::size_t, bool> number(std::string_view key);
  std::optional<std::size_t> find(std::string_view key) const;

 private:
  // The number of a canonical id below the bound; two keys given one are the same text.
  std::optional<std::size_t> small(std::string_view key) const;
  std::size_t bound_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> by_number_;  // number of the identity plus one (0: none yet)
  std::unordered_map<std::string_view, std::size_t> others_;
};

// The identities (canonical id, or nothing for an entry without one) that a record which may
// retire others names in its Supersedes.
std::unordered_set<std::optional<std::string>> superseded_ids(const std::vector<RecordFields>& records);
// The `id` values of the records caught in a cycle of supersessions.
std::unordered_set<std::string> supersession_cycles(const std::vector<RecordFields>& records);
// Everything the supersession rules work out over one list of records, worked out once: the readers
// of the same list (the integrity report, the lapsed and orphaned records) take these instead of
// working the identities out again.
// What the rules say of one record of the list, worked out once for every reader of the facts.
struct RecordStanding {
  bool governed = false;    // is_structurally_governed
  bool ambiguous = false;   // its id is among `ambiguous`
  bool retires = false;     // orders_retirement
  bool cyclic = false;      // its id is among `cycles`
  bool superseded = false;  // its canonical id is among `superseded`
  // Governed, "locked", not superseded, and its end date passed at the facts' `now`.
  bool lapsed = false;
};
struct SupersessionFacts {
  // canonical_decision_id of each record's id, by the record's place in the list.
  std::vector<std::optional<std::string>> canonical;
  // The standing of each record, by its place in the list.
  std::vector<RecordStanding> standing;
  // The records grouped by canonical id, groups of two or more only, ordered by canonical id.
  std::map<std::string, std::vector<const RecordFields*>> collisions;
  std::unordered_set<std::string> ambiguous;                  // ambiguous_ids
  std::unordered_set<std::string> cycles;                     // supersession_cycles
  std::unordered_set<std::optional<std::string>> superseded;  // superseded_ids
  std::vector<const RecordFields*> binding;                   // binding_set at `now`
  Text now;                                                   // the instant the facts were worked out at
  // The canonical id of `record`, one of the list the facts were worked out from.
  const std::optional<std::string>& canonical_of(const std::vector<RecordFields>& records,
                                                 const RecordFields& record) const {
    return canonical[static_cast<std::size_t>(&record - records.data())];
  }
  const RecordStanding& standing_of(const std::vector<RecordFields>& records, const RecordFields& record) const {
    return standing[static_cast<std::size_t>(&record - records.data())];
  }
};
SupersessionFacts supersession_facts(const std::vector<RecordFields>& records, TextView now);
// The records in force at `now` (empty: lapse ignored), in ledger order.
std::vector<const RecordFields*> binding_set(const std::vector<RecordFields>& records, TextView now);
// The governed "locked" records, not superseded, whose end date has passed at `now`, in ledger order.
std::vector<const RecordFields*> lapsed_records(const std::vector<RecordFields>& records, TextView now);
// The same with the supersession facts of `records` already worked out.
std::vector<const RecordFields*> lapsed_among(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                              TextView now);
// The identities (identity_key of a Supersedes entry) that two or more of `records` name, ordered by
// identity, each with the records naming it in the order given.
std::vector<std::pair<std::string, std::vector<const RecordFields*>>> shared_predecessors(
    const std::vector<const RecordFields*>& records);
// The `id` values of records in force that replace the same predecessor as another one in force.
std::unordered_set<std::string> contested_ids(const std::vector<RecordFields>& records, TextView now);
// The same from a binding set already worked out.
std::unordered_set<std::string> contested_among(const std::vector<const RecordFields*>& binding);
// The binding set without the contested records: what the repository is held to at `now`.
std::vector<const RecordFields*> active_commitments(const std::vector<RecordFields>& records, TextView now);
// The same from a binding set already worked out.
std::vector<const RecordFields*> active_among(std::vector<const RecordFields*> binding);

}  // namespace morvik::engine::ledger
