#pragma once
// The examination of one agent surface file against the decisions record. The record side is read
// and judged once per scan (the examination context); each file is then read under custody, its
// managed block placed by the region locator, and what the block tells agents compared with what
// the ledger says. The ledger is the authority for what a commitment says; the install stamp, a
// file anyone can edit, may only make a verdict stricter. Every finding's kind fixes its severity.
// Nothing here writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/surfaces/surface_custody.hpp"

namespace morvik::engine::ledger {
struct AuthorisedRecords;
struct SupersessionFacts;
}  // namespace morvik::engine::ledger

namespace morvik::engine {

// One finding about a surface or the repository's surfaces. `capped_by` names the governance word
// that lowered its severity.
struct SurfaceReaderFinding {
  std::string kind;
  std::string severity;  // "blocking" or "attention"
  std::string detail;
  std::optional<std::string> capped_by;
};

// "attention" or "blocking"; a kind outside the vocabulary is "blocking".
std::string_view surface_severity(std::string_view kind);
// "custodial" (presupposes the product wrote the file) or "unbacked"; an unknown kind is "unbacked".
std::string_view surface_finding_class(std::string_view kind);
// The order of governed-write outcome words, lowest first; any other word is 11.
int outcome_word_order(std::string_view word);

// Appends the finding with its kind's severity and no cap.
void push_surface_finding(std::vector<SurfaceReaderFinding>& findings, std::string_view kind, std::string detail);

// Projected fields of one record as read from a block: label → values, labels in first-met order.
using ProjectedFields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// One record a block presents.
struct PresentedRecord {
  std::string identity;   // the canonical decision id, or the id as written
  std::string display;    // the id as the block spells it
  std::string signature;  // the content signature of its span
  bool lapsed = false;    // the span already says the record lapsed
  ProjectedFields fields;
};

// A managed block read back: the records it presents, the signature of the text that belongs to
// no record, and the ids of record-shaped lines that were not read as records.
struct ScannedBlock {
  std::vector<PresentedRecord> records;
  std::string apparatus_signature;
  std::vector<std::string> excluded_ids;
};
ScannedBlock scan_presented_block(std::string_view block);

// The labels whose values differ between the expected and presented fields of one record.
struct FieldDiff {
  std::vector<std::string> changed;  // labels the expected side has
  std::vector<std::string> added;    // labels only the presented side has
};
FieldDiff field_diff(const ProjectedFields* expected, const ProjectedFields* presented);
// The ledger dimension a projected label belongs to; an unknown label is
// "unmapped-projection-label:{label}".
std::string dimension_of_label(std::string_view label);

// What the forgery test of one identity weighs.
struct ForgeryFacts {
  bool non_canonical = false;
  std::string_view provenance;
  bool locked = false;
  std::vector<std::string> moved_axes;  // witness axes on which the record moved
  bool witness_table = false;           // the install keeps a capture-witness table
  bool has_witness = false;             // the record has an entry in it
  FieldDiff diff;
};
// Whether a presented record whose content differs from the record is an alteration of a settled
// decision rather than an older projection of it.
bool is_forgery(const ForgeryFacts& facts);

// Record identities kept as one list with a table of their places by hash beside it, without a
// node for each and without sorting them: a ledger's every identity is held here.
class IdentitySet {
 public:
  IdentitySet() = default;
  explicit IdentitySet(std::vector<std::string> identities);  // in any order, repeats allowed
  bool contains(std::string_view identity) const;

 private:
  std::vector<std::string> identities_;
  // Open addressing over a power of two of slots, each the place of an identity plus one (0: free).
  std::vector<std::uint32_t> slots_;
};

// What the block this install would write now reads back as: the records it presents by identity
// and the signature of the text that belongs to no record.
struct ExpectedRecords {
  std::map<std::string, std::vector<std::string>> signatures;  // identity → sorted signatures
  std::map<std::string, std::string> display;
  std::map<std::string, ProjectedFields> fields;
  std::string apparatus;
};

// The block this install would write into a surface now, rendered from one answer of the governed
// records for one brain root. Each part is worked out the first time it is asked for, once however
// many threads ask at once: a repository whose surfaces carry no block never renders it, and one
// whose blocks all match it never reads it back. Safe from any thread.
class ExpectedBlock {
 public:
  ExpectedBlock(std::string brain_root, std::shared_ptr<const ledger::GovernedRecords> record);
  // The managed block as written into a file, without its final LF.
  const std::string& text() const;
  // The block as surfaces are compared with it: line breaks made LF, the provenance notes left
  // out and no white space at its end.
  const std::string& payload() const;
  const ExpectedRecords& records() const;

 private:
  std::string brain_root_;
  std::shared_ptr<const ledger::GovernedRecords> record_;
  mutable std::once_flag text_once_, payload_once_, records_once_;
  mutable std::string text_, payload_;
  mutable ExpectedRecords records_;
};

// The ledger's identities a surface's records are judged against: every record's, the locked
// ones', those the capture witness saw move (by axis) and those it holds a witness for.
struct LedgerIdentities {
  IdentitySet ledger_ids;
  IdentitySet locked_ids;
  std::map<std::string, std::vector<std::string>> moved_axes;
  IdentitySet has_witness;
};

// The identities of one reading of the ledger, with the supersession facts this request kept for
// it (or none) and its records checked against the stamp, worked out the first time they are asked
// for and once however many threads ask at once. Safe from any thread.
class KnownIdentities {
 public:
  KnownIdentities(std::shared_ptr<const ledger::DecodedLedger> reading,
                  std::shared_ptr<const ledger::SupersessionFacts> facts,
                  std::shared_ptr<const ledger::AuthorisedRecords> authorised);
  const LedgerIdentities& get() const;

 private:
  std::shared_ptr<const ledger::DecodedLedger> reading_;
  std::shared_ptr<const ledger::SupersessionFacts> facts_;
  std::shared_ptr<const ledger::AuthorisedRecords> authorised_;
  mutable std::once_flag once_;
  mutable LedgerIdentities identities_;
};

// The record side of every examination, prepared once per scan.
struct SurfaceExaminationContext {
  std::optional<std::uint32_t> presence_limit;
  std::string ledger_path;  // for display
  std::unordered_set<std::string> contested;
  std::shared_ptr<const KnownIdentities> identities;
  IdentitySet lapsed_now;
  std::vector<std::string> excluded_tools;
  std::shared_ptr<const ExpectedBlock> expected;
  std::optional<JsValue> stamp;  // when the stamp is a JSON object
  std::size_t in_force = 0;
  bool stamp_unavailable = false;
  bool stamp_witnessing = false;
  bool witnessing = false;
  bool any_captured = false;
  const JsValue* stamp_value() const { return stamp ? &*stamp : nullptr; }
};

struct SurfacePreparation {
  std::vector<SurfaceReaderFinding> findings;
  // Nothing when no surface may be compared: there is no record, or it cannot be read.
  std::optional<SurfaceExaminationContext> context;
};
// Fails with a sentence only when a ledger that could be read a moment ago cannot be read again.
std::expected<SurfacePreparation, std::string> prepare_surface_examination(const std::filesystem::path& repository,
                                                                           const std::string& now);

// The statement about one surface file.
struct SurfaceTargetResult {
  std::string target;
  const SurfaceRow* row = nullptr;
  bool canonical = false;
  std::string declared_custody;
  std::string resolved_custody;  // "owned", "shared" or "read-only"
  std::string governed_extent;   // "whole-file", "managed-region" or "recognition-only"
  std::string origin_evidence;   // "recorded", "sole-content", "unknown" or "not-applicable"
  std::string presence;          // "wired", "unwired", "absent" or "unreadable"
  std::string exclusion;         // "opted-out" or "none"
  std::string governance;        // "projected", "enrolled-location", "recognised" or "recognition-only"
  std::vector<SurfaceReaderFinding> findings;
};

// Never fails: every problem is a presence word or a finding.
SurfaceTargetResult examine_surface_target(const std::filesystem::path& repository,
                                           const SurfaceExaminationContext& context, const SurfaceTarget& target,
                                           const std::set<std::string>& adopted, const std::string& now);

}  // namespace morvik::engine
