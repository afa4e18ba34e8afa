#pragma once
// The governed operation: the one account of a request that may change several files (the surface
// refresh after a capture, an adoption run). One row per target, planned before any byte moves; the
// write the plan authorises is recorded on that row; the whole is reduced to one outcome word, one
// severity and a fixed family of target sets. Callers read every count and sentence from here.
// The account touches no file. Faults in the calling order come back as texts beginning
// "governed-operation: " and leave the ledger unchanged.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/writes/governed_write.hpp"

namespace morvik::engine::governed {

struct Precondition {
  std::string name;
  bool held = false;
  std::optional<std::string> detail;
};

// The field report of a rewritten install stamp.
struct FieldChanges {
  std::vector<std::string> populated, refreshed, preserved, removed;
};

struct WriteRecord {
  std::string state;
  std::string outcome;
  bool attempted = true;
  bool mutated = true;
  std::string consequence;
  std::optional<std::string> detail;
  std::optional<WriteEvidence> before, after;
  std::string sentence;
};

struct LedgerRow {
  std::string target;
  std::string kind = "file";
  std::optional<std::string> tool, label;
  std::optional<bool> exists;
  std::optional<std::string> custody;
  std::string consent = "not-required";
  std::optional<std::string> action;
  std::vector<Precondition> preconditions;
  std::string planned;  // "write", "none" or "refuse"
  std::optional<std::string> verdict;
  std::optional<std::string> reason;
  bool attempted = false;
  std::optional<WriteRecord> write;
  std::optional<PostconditionResult> postcondition;
  std::optional<FieldChanges> changes;
  std::optional<std::string> detail;
};

struct Ledger {
  std::string operation, command;
  std::vector<nlohmann::json> request_refusals;  // each with a "reason" member
  std::vector<nlohmann::json> notes;
  std::vector<LedgerRow> rows;
  nlohmann::json request = nlohmann::json::object();
  std::string mode;    // "apply" or "preview"
  std::string output;  // "json" or "human"
  bool settled = false;
};

struct RowPlan {
  std::string target;
  std::vector<Precondition> preconditions;
  std::optional<std::string> kind, tool, label, custody, consent, action, planned, rest_verdict, reason, detail;
  std::optional<bool> exists;
};

// The eleven sets, always in this order.
inline constexpr std::string_view k_set_names[] = {"planned", "written", "unchanged", "preserved",
                                                   "skipped", "refused", "failed",    "unresolved",
                                                   "invalid", "unknown", "removed"};

struct OperationOutcome {
  std::string state;
  std::string reason;
  bool complete = false;
  bool mutated = false;
  std::string consequence;
  bool request_refused = false;
  std::vector<std::vector<std::string>> sets;  // one per name of k_set_names
  std::size_t targets = 0;
};

Ledger open_ledger(std::string operation, std::string command, std::string_view mode, std::string_view output,
                   std::optional<nlohmann::json> request = std::nullopt);
std::expected<const LedgerRow*, std::string> plan_governed_operation(Ledger& ledger, const RowPlan& plan);
std::expected<void, std::string> record_write_attempt(Ledger& ledger, std::string_view target,
                                                      const std::optional<GovernedWriteResult>& write,
                                                      const std::optional<PostconditionResult>& postcondition = {},
                                                      const std::optional<FieldChanges>& changes = {},
                                                      const std::optional<std::string>& label = {});
std::expected<void, std::string> check_governed_operation_verdicts(Ledger& ledger);
OperationOutcome summarize_governed_write(const Ledger& ledger);

// The verdict a write transaction's state earns.
std::string verdict_of_write_state(std::string_view state);
// The worst severity over the rows' verdicts, starting from `start`.
std::string worst_consequence(const std::vector<LedgerRow>& rows, std::string_view start);
// The plain sentence that narrates one write.
std::string write_outcome_sentence(const std::optional<GovernedWriteResult>& write,
                                   const std::optional<std::string>& label);

// The report entry of one file write: what was written where, whether the write was tried, its
// outcome word, the bytes before and after, and the sentence of what happened whenever it did not
// simply succeed or was not needed.
struct WriteEffect {
  std::optional<std::string> target, custody, write_class;  // none without a result
  bool attempted = true;
  std::string outcome;  // "pending", "not-attempted", "refused", "failed" or "succeeded"
  std::optional<WriteEvidence> bytes_before, bytes_after;
  std::optional<std::string> refusal;
};
// `label` names the file in the sentence (the stamp's writers pass "tools/brain/brain-kit.json").
WriteEffect governed_write_file_report(const std::optional<GovernedWriteResult>& write,
                                       const std::optional<std::string>& label);

nlohmann::json machine_projection(const Ledger& ledger, const OperationOutcome& outcome);
nlohmann::json governed_row_json(const LedgerRow& row);
nlohmann::json digest_facts_json(const std::optional<WriteEvidence>& facts);

}  // namespace morvik::engine::governed
