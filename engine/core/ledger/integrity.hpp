#pragma once
// The integrity report: what a person must be told about the ledger's records rather than left to
// assume — a captured heading that says something other than what is held, a binding record whose
// own Status or Warrant line says it does not bind, an id that more than one record claims, records
// that say "locked" without the capture act, and the supersession conflicts (rival successors,
// cycles, orphaned supersessions). It names each problem and resolves none. Pure; never fails.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger {

inline constexpr std::size_t k_not_governed_list_cap = 12;

struct IntegrityIssue {
  std::string kind;
  std::string severity;  // "error" or "warning"
  std::vector<std::string> ids;
  std::string detail;
  bool authored = false;  // every ledger value in `detail` was escaped as it was put in
};
using IntegrityReport = std::vector<IntegrityIssue>;

struct RivalGroup {
  std::string predecessor;
  std::vector<std::string> successors;  // sorted
};

// `records` in record order (headed records, then table rows); `now` judges end dates (empty:
// ignored); `ledger_label` names the ledger in the duplicate-id sentences.
IntegrityReport integrity_report(const std::vector<RecordFields>& records, TextView now, std::string_view ledger_label);
// The same with the supersession facts of `records` already worked out.
IntegrityReport integrity_report(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                 std::string_view ledger_label);
// The same with `rival_successors` of them worked out too.
IntegrityReport integrity_report(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                 const std::vector<RivalGroup>& rivals, std::string_view ledger_label);
// The findings each record gives alone (a captured heading that disagrees, reading instructions that
// contradict a locked decision), which need no supersession facts: the first of every report.
IntegrityReport record_by_record_findings(const std::vector<RecordFields>& records);
// `integrity_report` of `records` given their `record_by_record_findings`, worked out beforehand.
IntegrityReport integrity_report(IntegrityReport record_by_record, const std::vector<RecordFields>& records,
                                 const SupersessionFacts& facts, const std::vector<RivalGroup>& rivals,
                                 std::string_view ledger_label);

// The Status and Warrant texts the capture act writes; generation 0 only, none for any other.
std::optional<Text> record_status_note(TextView status, TextView id, unsigned generation);
std::optional<Text> standing_explanation(TextView warrant, unsigned generation);

// At most twelve ids joined with ", ", then " and {n} more".
std::string capped_id_list(const std::vector<std::string>& ids);
// Invisibles removed, a trailing run of "…" dropped, white space collapsed and trimmed, lowercased.
Text heading_compare_key(TextView text);
// Invisibles removed, white space collapsed and trimmed.
Text apparatus_compare_text(TextView text);

// Whether `a` sorts before `b` by UTF-16 code units (a prefix first): a JavaScript text sort.
bool utf16_less(TextView a, TextView b);
// The same order over UTF-8.
bool utf16_less(std::string_view a, std::string_view b);

// Predecessors that two or more records in force replace, by identity key.
std::vector<RivalGroup> rival_successors(const std::vector<RecordFields>& records, TextView now);
std::vector<RivalGroup> rival_successors(const std::vector<RecordFields>& records, const SupersessionFacts& facts);
// Governed records that were superseded while nothing in force still carries them, sorted.
std::vector<std::string> orphaned_supersessions(const std::vector<RecordFields>& records, TextView now);
std::vector<std::string> orphaned_supersessions(const std::vector<RecordFields>& records,
                                                const SupersessionFacts& facts);

}  // namespace morvik::engine::ledger
