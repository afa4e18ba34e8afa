#pragma once
// The capture witness: after the capture act writes a record, a keyed digest of the record's
// authority fields is stored in the install stamp beside a per-install key, so later readings can
// tell a captured, unchanged record from one edited since or typed by hand.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger {

// The parts, each in NFC with white-space runs made one space and trimmed, joined by U+001F.
std::string witness_text(std::span<const Text> parts);
// The scheme-2 witness entry of `record` under `key`: v, x, u, sup, a, p, s, w.
JsValue witness_of(std::string_view key, const RecordFields& record);

// The two digests over the raw id, which witnesses stamped before ids compared by identity carry.
struct LegacyWitness {
  std::string attribution;
  std::string position;
};
LegacyWitness legacy_witness_of(std::string_view key, const RecordFields& record);

// A stored table entry as read back: texts (empty when not a text), the scheme (1 unless a
// non-negative integer), and whether it carries both binding values. Nothing when not an object.
struct StoredWitness {
  std::uint32_t v = 1;
  std::string x, u, sup, a, p, s, w;
  bool has_binding_values = false;
};
std::optional<StoredWitness> read_stored_witness(const JsValue& value);

// What the check of every record against the stored witnesses found; lists of record ids.
struct CaptureProvenance {
  bool witnessing = false;
  std::vector<std::string> witnessed, unevidenced, attribution_changed, manually_promoted, demoted, apparatus_changed,
      binding_revised, revised, absent, has_witness, apparatus_not_covered, revised_unclassified, unwitnessed_binding;
};
// `stamp` is the parsed install stamp, or null when there is none. Pure; never fails.
CaptureProvenance check_capture_witnesses(const JsValue* stamp, const std::vector<RecordFields>& records);
// The records with `captured` set on every record `checked` (their check against the stamp) found a
// witness for, or nothing when that sets it on none (no witness, or every witnessed record says it
// was captured already), so `records` stand as they are.
std::optional<std::vector<RecordFields>> witnessed_records(const CaptureProvenance& checked,
                                                           const std::vector<RecordFields>& records);
// The records with `captured` set on every record the install witnessed.
std::vector<RecordFields> with_capture_authority(const JsValue* stamp, const std::vector<RecordFields>& records);
// The same, or nothing when that marks no record, so `records` stand as they are.
std::optional<std::vector<RecordFields>> witnessed_records(const JsValue* stamp,
                                                           const std::vector<RecordFields>& records);

}  // namespace morvik::engine::ledger
