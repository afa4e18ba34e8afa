/*
 * Keeps the ledger of a run that may write several targets, with one row for each target, and
 * turns it into a single outcome and a JSON report. A caller opens the ledger, plans each target,
 * performs the authorised writes elsewhere and records each result, then has the verdicts checked,
 * summarises and projects. The ledger is the state these steps share, and nothing here touches the
 * file system. Calls made out of order, such as recording an attempt for an unplanned target, come
 * back as error strings and do not alter the rows. Verdicts and write states are words looked up
 * in the outcome tables, which supply their severity and whether they count as complete or
 * mutated.
 */
#include "engine/core/writes/governed_operation.hpp"

#include <algorithm>

#include "engine/core/writes/write_outcomes.hpp"

namespace morvik::engine::governed {
namespace {

struct OutcomeRow {
  std::string_view word;
  bool complete;
  bool mutated;
  std::string_view reason;
};

// The words here must cover each state that summarize_governed_write can choose; a word with no
// row would leave the reason and both flags of the outcome at their defaults. "refused" and
// "failed" both promise that nothing changed, so they may be chosen only when no row mutated.
constexpr OutcomeRow k_operation_outcomes[] = {
    {"planned", false, false, "a preview: the plan was built and nothing was written."},
    {"applied", true, true,
     "every target the plan authorised was written and read back; every other target already held what this run "
     "would have written, was the customer's, or was opted out."},
    {"unchanged", true, false,
     "nothing needed writing: every target already held what this run would have written, was the customer's, or "
     "was opted out."},
    {"partial", false, true,
     "some targets were written and at least one was not \u2014 refused, failed, or left unresolved. This write "
     "class is ordered and not transactional: what was written stays written, and the ledger names it."},
    {"refused", false, false,
     "nothing was written: the request, or a target it needed, was refused before any byte moved."},
    {"failed", false, false, "nothing landed: a write was attempted and did not hold, and no target changed."},
};

// The pointer leads into a constant table and stays valid for the whole program. An unknown word
// gives null.
const OutcomeRow* lookup_governed_outcome(std::string_view word) {
  for (const OutcomeRow& row : k_operation_outcomes) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

constexpr std::string_view k_refused_sentence =
    "this run declined to write the target, and the target was never opened for writing.";

// A word outside the three known grades ranks 3, above "blocking", so it can never be hidden by a
// milder one. record_write_attempt also uses a rank of at most 2 as the test for a known grade.
int severity_rank(std::string_view word) {
  if (word == "clean") return 0;
  if (word == "attention") return 1;
  if (word == "blocking") return 2;
  return 3;
}

// A missing verdict counts as undeclared, so callers that allow a row without one must test for
// that first.
bool is_declared(const std::optional<std::string>& verdict) {
  return verdict && lookup_managed_write_outcome(*verdict) != nullptr;
}

// The pointer leads into the ledger's vector, so planning another row may invalidate it.
LedgerRow* find_row(Ledger& ledger, std::string_view target) {
  for (LedgerRow& row : ledger.rows) {
    if (row.target == target) return &row;
  }
  return nullptr;
}

// Takes both slash kinds as separators and skips trailing ones. For "docs/a.md/" the first pass
// finds the slash at 9 with nothing after it and moves the end to 9; the second finds the slash at
// 4 and returns "a.md". A path of separators alone gives an empty string.
std::string last_path_part(std::string_view path) {
  std::string part;
  std::size_t end = path.size();
  while (end > 0) {
    // The search position is inclusive, so it starts at the last character before `end`. The loop
    // condition keeps `end - 1` from wrapping below zero.
    const std::size_t start = path.find_last_of("/\\", end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    if (end > from) return std::string(path.substr(from, end - from));
    if (start == std::string_view::npos) break;
    end = start;
  }
  return part;
}

// A missing text becomes JSON null, so the key stays in the report.
nlohmann::json opt(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nlohmann::json(); }

}  // namespace

Ledger open_ledger(std::string operation, std::string command, std::string_view mode, std::string_view output,
                   std::optional<nlohmann::json> request) {
  Ledger ledger;
  ledger.operation = std::move(operation);
  ledger.command = std::move(command);
  // Any word but "apply" is recorded as a preview, so a misspelt mode cannot pass for one that
  // writes. The output falls back to "human" in the same way.
  ledger.mode = mode == "apply" ? "apply" : "preview";
  ledger.output = output == "json" ? "json" : "human";
  ledger.request = request ? std::move(*request) : nlohmann::json::object();
  return ledger;
}

// Adds the row for one target and settles it at once unless a write is authorised. The returned
// pointer is good only until the next row is planned, since the vector may then move its rows.
std::expected<const LedgerRow*, std::string> plan_governed_operation(Ledger& ledger, const RowPlan& plan) {
  if (find_row(ledger, plan.target)) {
    return std::unexpected("governed-operation: target " + plan.target +
                           " planned twice \u2014 one target owns one row");
  }
  LedgerRow row;
  row.target = plan.target;
  row.kind = plan.kind.value_or("file");
  row.tool = plan.tool;
  row.label = plan.label;
  row.exists = plan.exists;
  row.custody = plan.custody;
  row.consent = plan.consent.value_or("not-required");
  row.action = plan.action;
  row.preconditions = plan.preconditions;
  row.detail = plan.detail;
  // The reason comes from the first source that has one: the failed precondition's detail, then
  // the plan's own reason, then the standard sentence. A refused row therefore always carries a
  // reason.
  const auto refuse = [&](const std::optional<std::string>& first) {
    row.planned = "refuse";
    row.verdict = "refused";
    row.reason = first ? *first : plan.reason ? *plan.reason : std::string(k_refused_sentence);
  };
  const auto failed =
      std::find_if(plan.preconditions.begin(), plan.preconditions.end(), [](const Precondition& p) { return !p.held; });
  // Tested before the planned word, so a failed precondition turns even a planned "write" into a
  // refusal. With several failures, the first in the list gives the reason.
  if (failed != plan.preconditions.end()) {
    refuse(failed->detail);
  } else if (plan.planned == "write") {
    row.planned = "write";
    row.reason = plan.reason;
  } else if (plan.planned == "refuse") {
    refuse(std::nullopt);
  } else {
    // Any word other than "write" or "refuse" means there is nothing to do, and the row rests with
    // the given verdict or "unchanged".
    row.planned = "none";
    row.verdict = plan.rest_verdict.value_or("unchanged");
    row.reason = plan.reason;
  }
  // A row planned for writing has no verdict until its attempt is recorded, so it is exempt. The
  // check comes before the row is stored, so an error leaves the ledger as it was.
  if (row.planned != "write" && !is_declared(row.verdict)) {
    return std::unexpected("governed-operation: " + row.target + " planned with an undeclared verdict \"" +
                           row.verdict.value_or("") + "\"");
  }
  ledger.rows.push_back(std::move(row));
  return &ledger.rows.back();
}

// Reduces a write state to a verdict for its row.
std::string verdict_of_write_state(std::string_view state) {
  const GovernedWriteOutcome* row = lookup_governed_write_outcome(state);
  if (!row || !row->terminal) return "failed";
  if (row->status == "succeeded") return "written";
  if (row->status == "not-attempted") return "unchanged";
  if (row->status == "refused") return "refused";
  // Any other status is split by whether bytes changed: a mutated target is "unresolved", because
  // its contents are in doubt, and an untouched one is "failed".
  return row->mutated ? "unresolved" : "failed";
}

std::string write_outcome_sentence(const std::optional<GovernedWriteResult>& write,
                                   const std::optional<std::string>& label) {
  // The name used in the sentence is the label if it has text, then the last part of the target
  // path, then "the file".
  std::string name = label && !label->empty() ? *label : write ? last_path_part(write->target) : std::string();
  if (name.empty()) name = "the file";
  if (!write) return "Morvik cannot say what happened to " + name + ", because this run produced no result for it.";
  const GovernedWriteOutcome* row = lookup_governed_write_outcome(write->state);
  // A state that is unknown or not yet final gets a sentence that claims nothing about the file.
  if (!row || !row->terminal) {
    return "Morvik has not finished working on " + name + ", so it cannot yet say what happened to it.";
  }
  // The leading space lets the detail follow any sentence directly, and an empty detail adds
  // nothing. The sentences for "unchanged" and "verified" leave it out.
  const std::string tail = write->detail && !write->detail->empty() ? " " + *write->detail : std::string();
  const std::string_view state = write->state;
  if (state == "unsupported-encoding")
    return "Morvik did not modify " + name + " because its encoding could not be preserved safely." + tail;
  if (state == "unchanged")
    return "Morvik left " + name + " exactly as it was \u2014 it already holds what this run would have written.";
  if (state == "write-refused") return "Morvik did not write to " + name + "." + tail;
  if (state == "write-failed")
    return "Morvik could not prepare its change to " + name + ", so " + name + " is unchanged." + tail;
  if (state == "replacement-failed")
    return "Morvik prepared its change to " + name + " and could not apply it, so " + name + " is unchanged." + tail;
  if (state == "concurrent-change")
    return "Morvik did not change " + name +
           ": it changed on disk while this run was working, so this run's edit was built from bytes that are no "
           "longer there." +
           tail;
  if (state == "verified") return "Morvik updated " + name + " and read it back to confirm the result.";
  if (state == "rolled-back")
    return "Morvik's change to " + name + " did not hold and " + name + " was put back exactly as it was." + tail;
  if (state == "partial")
    return "Morvik changed " + name + " and the result is not what it intended. Please check this file." + tail;
  // Reached by a state that the table knows as final but that has no sentence above, so a new
  // final state needs its own branch here.
  return "Morvik reached a state it does not declare while writing " + name + ". This is a fault in Morvik.";
}

WriteEffect governed_write_file_report(const std::optional<GovernedWriteResult>& write,
                                       const std::optional<std::string>& label) {
  WriteEffect effect;
  // With no result there is no target or evidence to copy, so the effect carries only the failure
  // and its sentence.
  if (!write) {
    effect.outcome = "failed";
    effect.refusal = write_outcome_sentence(write, label);
    return effect;
  }
  effect.target = write->target;
  effect.custody = write->custody;
  effect.write_class = write->write_class;
  const GovernedWriteOutcome* row = lookup_governed_write_outcome(write->state);
  // A state missing from the table counts as attempted, the more cautious reading.
  effect.attempted = row ? row->attempted : true;
  effect.outcome = std::string(governed_write_outcome_status(write->state));
  effect.bytes_before = write->before;
  effect.bytes_after = write->after;
  // The sentence is stored only when the write went wrong or was refused; a success or a write
  // that was not needed leaves `refusal` unset.
  if (effect.outcome != "succeeded" && effect.outcome != "not-attempted")
    effect.refusal = write_outcome_sentence(write, label);
  return effect;
}

// Copies the result of one write into its planned row. The three guards come before the first
// change, so a rejected call leaves the row as it was, and setting `attempted` makes a second call
// for the same target fail.
std::expected<void, std::string> record_write_attempt(Ledger& ledger, std::string_view target,
                                                      const std::optional<GovernedWriteResult>& write,
                                                      const std::optional<PostconditionResult>& postcondition,
                                                      const std::optional<FieldChanges>& changes,
                                                      const std::optional<std::string>& label) {
  LedgerRow* row = find_row(ledger, target);
  const std::string t(target);
  if (!row)
    return std::unexpected("governed-operation: an attempt was recorded for " + t + ", which the plan never named");
  if (row->planned != "write") {
    return std::unexpected("governed-operation: " + t + " was written although the plan did not authorise a write");
  }
  if (row->attempted) {
    return std::unexpected("governed-operation: " + t + " was attempted twice \u2014 one target, one attempt");
  }
  const std::string state = write ? write->state : std::string();
  // Falls back to the whole target, so without a label the sentence names "docs/AGENTS.md" in full
  // and not just its last part.
  const std::optional<std::string> sentence_label = label ? label : row->label ? row->label : row->target;
  row->attempted = true;

  WriteRecord record;
  record.state = state;
  if (const GovernedWriteOutcome* known = lookup_governed_write_outcome(state)) {
    record.attempted = known->attempted;
    record.mutated = known->mutated;
    const std::string_view grade = known->grade;
    // A grade outside the three known words is recorded as "blocking", so the consequence is
    // always one that can be ranked.
    record.consequence = severity_rank(grade) <= 2 ? std::string(grade) : "blocking";
  } else {
    // A missing result or unknown state is recorded at its worst: attempted, mutated and blocking.
    record.attempted = true;
    record.mutated = true;
    record.consequence = "blocking";
  }
  record.outcome = std::string(governed_write_outcome_status(state));
  if (write && write->detail && !write->detail->empty()) record.detail = write->detail;
  // Evidence is kept only if one side shows a file or a digest. Otherwise both stay unset and
  // appear as null in the report.
  if (write && (write->before.present || write->after.present || write->before.digest || write->after.digest)) {
    record.before = write->before;
    record.after = write->after;
  }
  record.sentence = write_outcome_sentence(write, sentence_label);
  row->write = record;
  row->postcondition = postcondition;
  row->changes = changes;

  std::string verdict = verdict_of_write_state(state);
  const bool unproved = postcondition && !postcondition->held;
  // A verified write whose postcondition did not hold drops from "written" to "unresolved": the
  // bytes landed, but the claim about them is not proved.
  if (verdict == "written" && unproved) verdict = "unresolved";
  row->verdict = verdict;
  // A "failed" or "refused" verdict keeps the write's own sentence even when the postcondition did
  // not hold, because the words here say that the write landed.
  if (unproved && verdict == "unresolved") {
    row->reason = "the write landed but did not establish what it was meant to establish \u2014 " +
                  postcondition->problem.value_or("null");
  } else {
    row->reason = record.sentence;
  }
  return {};
}

// Meant to run after the last attempt is recorded. The ledger is marked settled only once each row
// has passed; the first bad row ends the check with its error.
std::expected<void, std::string> check_governed_operation_verdicts(Ledger& ledger) {
  for (const LedgerRow& row : ledger.rows) {
    // Only an apply run must account for its planned writes. In a preview they rightly remain
    // without an attempt or a verdict.
    if (ledger.mode == "apply" && row.planned == "write" && !row.attempted && !row.verdict) {
      return std::unexpected("governed-operation: " + row.target +
                             " was planned for writing and neither attempted nor settled");
    }
    if (row.verdict && !is_declared(row.verdict)) {
      return std::unexpected("governed-operation: " + row.target + " carries an undeclared verdict \"" + *row.verdict +
                             "\"");
    }
  }
  ledger.settled = true;
  return {};
}

// Returns the highest severity among the rows, but never less than `start`. Starting at
// "attention", rows graded "clean" leave "attention", while one "blocking" row raises it. A row
// without a known verdict counts as "clean".
std::string worst_consequence(const std::vector<LedgerRow>& rows, std::string_view start) {
  std::string worst(start);
  for (const LedgerRow& row : rows) {
    const ManagedWriteOutcome* verdict = row.verdict ? lookup_managed_write_outcome(*row.verdict) : nullptr;
    const std::string_view severity = verdict ? verdict->severity : "clean";
    if (severity_rank(severity) > severity_rank(worst)) worst = std::string(severity);
  }
  return worst;
}

// Derives one state for the run, then fills in the sets, the reason and the flags. It only reads
// the ledger, so it can be called again after more rows are recorded.
OperationOutcome summarize_governed_write(const Ledger& ledger) {
  OperationOutcome out;
  out.request_refused = !ledger.request_refusals.empty();
  const bool any_attempted =
      std::any_of(ledger.rows.begin(), ledger.rows.end(), [](const LedgerRow& r) { return r.attempted; });
  // A preview is "planned" or "refused" whatever its rows say, since its write rows have no
  // verdicts to add up.
  if (ledger.mode == "preview") {
    out.state = out.request_refused ? "refused" : "planned";
  } else if (out.request_refused && !any_attempted) {
    // This shortcut holds only if nothing was attempted. Once a write has been tried, the rows
    // decide the state, so that a change on disk is not reported as a refusal.
    out.state = "refused";
  } else {
    bool incomplete = false;
    bool mutated = false;
    bool failed = false;
    for (const LedgerRow& row : ledger.rows) {
      const ManagedWriteOutcome* verdict = row.verdict ? lookup_managed_write_outcome(*row.verdict) : nullptr;
      if (!verdict) continue;
      if (!verdict->complete) {
        incomplete = true;
        failed = failed || *row.verdict == "failed";
      }
      mutated = mutated || verdict->mutated;
    }
    // With no incomplete row, the run is "applied" if anything changed and "unchanged" if not. One
    // mutated row beside one incomplete row gives "partial". If nothing changed, a single "failed"
    // row outweighs any number of refused ones.
    if (!incomplete) {
      out.state = mutated ? "applied" : "unchanged";
    } else if (mutated) {
      out.state = "partial";
    } else {
      out.state = failed ? "failed" : "refused";
    }
  }
  // A refused request lifts the consequence to at least "attention", even when no row was planned.
  out.consequence = worst_consequence(ledger.rows, out.request_refused ? "attention" : "clean");
  out.sets.resize(std::size(k_set_names));
  for (const LedgerRow& row : ledger.rows) {
    if (row.planned == "write") out.sets[0].push_back(row.target);
    // The first set holds the planned writes and the last the rows with removed fields, so only
    // the names between them are compared with verdicts; five names would give indexes 1 to 3.
    // Reordering the names would change what the first and last sets mean. One row can stand in
    // several sets.
    for (std::size_t i = 1; i + 1 < std::size(k_set_names); ++i) {
      if (row.verdict == k_set_names[i]) out.sets[i].push_back(row.target);
    }
    if (row.changes && !row.changes->removed.empty()) out.sets.back().push_back(row.target);
  }
  // The flags come from the table row of the overall state, not from the local tallies, so reason,
  // complete and mutated always agree with each other.
  if (const OutcomeRow* row = lookup_governed_outcome(out.state)) {
    out.reason = std::string(row->reason);
    out.complete = row->complete;
    out.mutated = row->mutated;
  }
  out.targets = ledger.rows.size();
  return out;
}

// Null means that no evidence was recorded. A file known to be absent is still an object, with
// `present` false.
nlohmann::json digest_facts_json(const std::optional<WriteEvidence>& facts) {
  if (!facts) return nullptr;
  return {{"present", facts->present}, {"bytes", facts->bytes}, {"digest", opt(facts->digest)}};
}

// Each key is written for every row, with null where there is no value, so a reader can tell an
// empty field from an unknown one. The write's sentence and consequence are not part of this
// object.
nlohmann::json governed_row_json(const LedgerRow& row) {
  nlohmann::json preconditions = nlohmann::json::array();
  for (const Precondition& p : row.preconditions) {
    preconditions.push_back({{"name", p.name}, {"held", p.held}, {"detail", opt(p.detail)}});
  }
  nlohmann::json write = nullptr;
  if (row.write) {
    write = {{"state", row.write->state},
             {"outcome", row.write->outcome},
             {"mutated", row.write->mutated},
             {"before", digest_facts_json(row.write->before)},
             {"after", digest_facts_json(row.write->after)}};
  }
  nlohmann::json postcondition = nullptr;
  if (row.postcondition)
    postcondition = {{"held", row.postcondition->held}, {"problem", opt(row.postcondition->problem)}};
  nlohmann::json changes = nullptr;
  if (row.changes) {
    changes = {{"populated", row.changes->populated},
               {"refreshed", row.changes->refreshed},
               {"preserved", row.changes->preserved},
               {"removed", row.changes->removed}};
  }
  return {{"target", row.target},
          {"kind", row.kind},
          {"tool", opt(row.tool)},
          {"label", opt(row.label)},
          {"exists", row.exists ? nlohmann::json(*row.exists) : nlohmann::json()},
          {"custody", opt(row.custody)},
          {"consent", row.consent},
          {"action", opt(row.action)},
          {"planned", row.planned},
          {"preconditions", preconditions},
          {"attempted", row.attempted},
          {"write", write},
          {"postcondition", postcondition},
          {"changes", changes},
          {"verdict", opt(row.verdict)},
          {"reason", opt(row.reason)},
          {"detail", opt(row.detail)}};
}

// Builds the machine-readable report from the ledger and an outcome, which should be summarised
// from that same ledger, as nothing here compares the two.
nlohmann::json machine_projection(const Ledger& ledger, const OperationOutcome& outcome) {
  nlohmann::json targets = nlohmann::json::array();
  for (const LedgerRow& row : ledger.rows) targets.push_back(governed_row_json(row));
  nlohmann::json sets = nlohmann::json::object();
  nlohmann::json counts = nlohmann::json::object();
  for (std::size_t i = 0; i < std::size(k_set_names); ++i) {
    const std::string name(k_set_names[i]);
    // An outcome that was never summarised has no sets, and the bound check then gives empty lists
    // and zero counts. The conditional yields a temporary copy, which the const reference keeps
    // alive through the loop body.
    const auto& set = i < outcome.sets.size() ? outcome.sets[i] : std::vector<std::string>{};
    sets[name] = set;
    counts[name] = set.size();
  }
  // "applied" tells only that the run was in apply mode. A run that found nothing to write reports
  // it as true with "mutated" false.
  return {{"operation", ledger.operation},
          {"command", ledger.command},
          {"mode", ledger.mode},
          {"applied", ledger.mode == "apply"},
          {"outcome", outcome.state},
          {"complete", outcome.complete},
          {"mutated", outcome.mutated},
          {"consequence", outcome.consequence},
          {"reason", outcome.reason},
          {"request", ledger.request},
          {"requestRefusals", ledger.request_refusals},
          {"notes", ledger.notes},
          {"targets", targets},
          {"sets", sets},
          {"counts", counts}};
}

}  // namespace morvik::engine::governed
