/*
 * Turns the text that the Node engine prints into an OperationOutcome, with one reader each for
 * the check, status, capture and decisions operations. A reader first parses standard output as
 * JSON; if that fails it returns a could-not-run outcome whose detail is the first non-blank line
 * of standard error. After that, values are picked out by JSON pointer through small helpers that
 * turn a missing or wrongly typed value into an empty one, so a reader has to check for itself
 * what it cannot do without. The readers share no state, and only the capture reader looks at the
 * exit code.
 */
#include "engine/node-bridge/oracle_answers.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "common/text/unicode.hpp"
#include "engine/core/ledger/record_id.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/core/writes/stamp_write.hpp"
#include "engine/node-bridge/sorted_json.hpp"

namespace morvik::engine {

namespace {

using nlohmann::json;

// A blank error stream yields nothing rather than an empty string, so the envelope's detail is
// either useful text or absent.
std::optional<std::string> stderr_detail(std::string_view err) {
  std::string line = first_nonblank_line_trimmed(err);
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<json> read_answer(std::string_view out) { return parse_sorted_json_text(text::trim_white_space(out)); }

// Missing, wrongly typed and empty values all come back as an empty string. Where absence must be
// told apart from empty text, use optional_string_at instead.
std::string string_at(const json& value, std::string_view pointer) {
  const json* at = json_at(value, pointer);
  return at && at->is_string() ? at->get<std::string>() : std::string();
}

std::optional<std::string> optional_string_at(const json& value, std::string_view pointer) {
  const json* at = json_at(value, pointer);
  if (!at || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// Only an unsigned JSON integer counts: 3 reads as 3, while -1, 2.5, "3" and a missing value all
// read as 0. A zero therefore does not prove that the engine reported a zero.
std::uint64_t count_at(const json& value, std::string_view pointer) {
  const json* at = json_at(value, pointer);
  return at && at->is_number_unsigned() ? at->get<std::uint64_t>() : 0;
}

bool flag_at(const json& value, std::string_view pointer) {
  const json* at = json_at(value, pointer);
  return at && at->is_boolean() && at->get<bool>();
}

// Elements that are not strings are dropped one by one, so ["a", 1, "b"] gives a and b rather than
// failing the list.
std::vector<std::string> string_list_at(const json& value, std::string_view pointer) {
  std::vector<std::string> list;
  const json* at = json_at(value, pointer);
  if (!at || !at->is_array()) return list;
  for (const json& element : *at)
    if (element.is_string()) list.push_back(element.get<std::string>());
  return list;
}

// Ids are put in canonical form here so that they can be compared by plain string equality with a
// decision's id_key. Comparing them with a raw id could miss a match.
std::vector<std::string> id_list_at(const json& value, std::string_view pointer) {
  std::vector<std::string> list = string_list_at(value, pointer);
  for (std::string& id : list) id = canonical_record_id(id);
  return list;
}

bool holds(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Two words, "clean" and "healthy", map to the same state. A missing or unknown word gives
// nothing, which callers must treat as an unreadable state and not as a clean one.
std::optional<BrainState> parse_headline_state(const json& item) {
  const std::string word = string_at(item, "/headline/state");
  if (word == "clean" || word == "healthy") return BrainState::Clean;
  if (word == "attention") return BrainState::Attention;
  if (word == "violated") return BrainState::Violated;
  if (word == "unchecked") return BrainState::Unchecked;
  return std::nullopt;
}

// The order of the tests is the ranking for one item. A violation wins even when checks were
// unavailable: "violated" with 2 unavailable is Blocking, while "clean" or "attention" with 2
// unavailable is CouldNotRun. Moving the two count tests below the last ones would let an
// incomplete examination pass as Attention or Unchecked.
EngineOutcome status_item_outcome(const json& item) {
  const auto state = parse_headline_state(item);
  if (!state) return EngineOutcome::CouldNotRun;
  if (*state == BrainState::Violated) return EngineOutcome::Blocking;
  if (count_at(item, "/headline/unavailable") > 0) return EngineOutcome::CouldNotRun;
  if (count_at(item, "/headline/certificationsWithheld") > 0) return EngineOutcome::CouldNotRun;
  if (*state == BrainState::Attention) return EngineOutcome::Attention;
  if (*state == BrainState::Unchecked) return EngineOutcome::Unchecked;
  return EngineOutcome::Clean;
}

// An unknown or missing word becomes Attention, so a finding with a new severity still shows up
// instead of being lost or passed off as a note.
FindingSeverity finding_severity(std::string_view word) {
  if (word == "note") return FindingSeverity::Note;
  if (word == "blocking") return FindingSeverity::Blocking;
  if (word == "coverage") return FindingSeverity::Coverage;
  return FindingSeverity::Attention;
}

// Findings keep the order of the items, and within an item those from "integrity" come before
// those from "surfaces". An item without one of these lists simply adds nothing for it.
std::vector<EngineFinding> status_findings(const std::vector<const json*>& items) {
  std::vector<EngineFinding> findings;
  for (const json* item : items) {
    for (const std::string source : {"integrity", "surfaces"}) {
      const json* list = json_at(*item, "/" + source + "/findings");
      if (!list || !list->is_array()) continue;
      for (const json& element : *list) {
        findings.push_back({.code = string_at(element, "/kind"),
                            .severity = finding_severity(string_at(element, "/severity")),
                            .message = string_at(element, "/detail"),
                            .path = optional_string_at(element, "/path"),
                            .source = source});
      }
    }
  }
  return findings;
}

}  // namespace

OperationOutcome read_check_answer(std::string_view out, std::string_view err, CheckVerdict verdict) {
  const auto answer = read_answer(out);
  if (!answer) {
    return could_not_run(EngineErrorKind::UnparseableOutput,
                         "brain:check did not produce a readable answer, so nothing was verified.", stderr_detail(err));
  }
  return verdict(*answer);
}

OperationOutcome read_status_answer(std::string_view out, std::string_view err) {
  const auto answer = read_answer(out);
  if (!answer) {
    return could_not_run(EngineErrorKind::UnparseableOutput, "brain:status did not produce a readable answer.",
                         stderr_detail(err));
  }
  // The engine may print one object or an array of them; both become a list of pointers so the
  // rest handles a single shape. The pointers lead into the parsed answer, which must stay alive
  // and unchanged while they are used.
  std::vector<const json*> items;
  if (answer->is_array()) {
    for (const json& element : *answer) items.push_back(&element);
  } else {
    items.push_back(&*answer);
  }
  // One item with a headline is enough to go on. An empty array has none and takes the error path,
  // so past that point the list holds at least one item.
  const bool any_model = std::any_of(items.begin(), items.end(),
                                     [](const json* item) { return item->is_object() && item->contains("headline"); });
  if (!any_model) {
    // The tooling error is tested before the verdict, so an answer carrying both is reported as
    // EngineIncomplete. Anything unrecognised stays EngineFailed.
    EngineErrorKind kind = EngineErrorKind::EngineFailed;
    if (string_at(*answer, "/error/kind") == "tooling-incomplete") {
      kind = EngineErrorKind::EngineIncomplete;
    } else if (string_at(*answer, "/verdict") == "coverage-failure") {
      kind = EngineErrorKind::InvalidRequest;
    } else if (string_at(*answer, "/verdict") == "could-not-run") {
      kind = EngineErrorKind::BrainNotFound;
    }
    std::optional<std::string> detail = optional_string_at(*answer, "/detail");
    // An empty detail is treated like a missing one: "" at /detail falls through to /error/detail,
    // and if that is empty too, no detail is given.
    if (!detail || detail->empty()) detail = optional_string_at(*answer, "/error/detail");
    if (detail && detail->empty()) detail.reset();
    return could_not_run(kind, "brain:status could not examine this repository.", std::move(detail));
  }
  EngineOutcome outcome = EngineOutcome::Clean;
  // Folds the items' outcomes into one for the whole answer, starting from Clean. The search for a
  // representative below depends on the result being the outcome of some item.
  for (const json* item : items) outcome = lower_ranked_outcome(outcome, status_item_outcome(*item));

  StatusResult result;
  for (const json* item : items) {
    // An item whose state is unknown is left out of the brains list, yet its counts are still
    // added to the totals below.
    if (const auto state = parse_headline_state(*item)) {
      result.brains.push_back({.root = string_at(*item, "/scope/brainRoot"),
                               .state = *state,
                               .summary = string_at(*item, "/headline/summary")});
    }
    result.unavailable += count_at(*item, "/headline/unavailable");
    result.certifications_withheld += count_at(*item, "/headline/certificationsWithheld");
    result.documents_scanned += count_at(*item, "/scope/documentsScanned");
  }
  // The first item that has the overall outcome speaks for the whole answer: its state, summary
  // and planning are the ones reported. The iterator is dereferenced without a test for the end,
  // so status_item_outcome must give the same result here as it did in the fold.
  const json* representative = *std::find_if(items.begin(), items.end(),
                                             [&](const json* item) { return status_item_outcome(*item) == outcome; });
  // An unknown state scores CouldNotRun, so it can reach this point as the representative and is
  // refused. If an earlier item is also CouldNotRun but has a known state, that one is the
  // representative and the answer continues.
  const auto state = parse_headline_state(*representative);
  if (!state) {
    return could_not_run(EngineErrorKind::UnparseableOutput,
                         "brain:status reported a state this contract does not know.");
  }
  result.state = *state;
  result.summary = string_at(*representative, "/headline/summary");
  const json* planning = json_at(*representative, "/planning");
  if (planning && flag_at(*planning, "/available") && json_at(*planning, "/available")->get<bool>()) {
    Planning plan{.done = count_at(*planning, "/done"),
                  .in_progress = count_at(*planning, "/inProgress"),
                  .pending = count_at(*planning, "/pending")};
    const json* next = json_at(*planning, "/nextEligible");
    if (next && next->is_object())
      plan.next_eligible = PlanItemRef{string_at(*next, "/id"), string_at(*next, "/title")};
    result.planning = plan;
  }
  result.detail = *answer;

  OperationOutcome answered;
  answered.summary = result.summary;
  answered.findings = status_findings(items);
  answered.outcome = outcome;
  // The error is added beside the result and the findings, so what the engine did manage to
  // examine stays visible.
  if (outcome == EngineOutcome::CouldNotRun) {
    answered.error = EngineError{.kind = EngineErrorKind::EngineFailed,
                                 .message =
                                     "brain:status could not vouch for its own answer: a required check did "
                                     "not run, or a certification was withheld.",
                                 .detail = result.summary};
  }
  answered.result = std::move(result);
  return answered;
}

OperationOutcome read_capture_answer(std::optional<int> exit_code, std::string_view out, std::string_view err) {
  static constexpr std::string_view k_failed = "The capture act failed; nothing is known to be recorded.";
  const auto answer = read_answer(out);
  if (!answer) {
    return could_not_run(EngineErrorKind::UnparseableOutput,
                         "The capture act did not produce a readable answer, so nothing is known to be recorded.",
                         stderr_detail(err));
  }
  const json* ok_value = json_at(*answer, "/ok");
  // Three cases are kept apart: true, false, and not stated. The last covers a missing value and
  // one that is not a boolean, and it is judged by the exit code alone.
  const std::optional<bool> ok =
      ok_value && ok_value->is_boolean() ? std::optional(ok_value->get<bool>()) : std::nullopt;
  // The -1 stands in for a run without an exit code and matches none of the codes tested below.
  const int code = exit_code.value_or(-1);
  const bool refusal_code = exit_code && (code == 3 || code == 4 || code == 6);
  std::optional<EngineOutcome> outcome;
  bool recorded = false;
  // The answer's own word and the exit code must agree. For example, true with exit 0 is Clean and
  // true with exit 5 is Attention, but false with exit 0, or true with exit 1, fits no branch and
  // leaves the outcome unset, which ends as could-not-run.
  if (ok == true && exit_code == 0) {
    outcome = EngineOutcome::Clean, recorded = true;
  } else if (ok && refusal_code) {
    outcome = EngineOutcome::Blocking, recorded = *ok;
  } else if (ok == true && exit_code && (code == 5 || code == 7)) {
    outcome = EngineOutcome::Attention, recorded = true;
  } else if (!ok && refusal_code) {
    outcome = EngineOutcome::Blocking;
  }
  std::string reason;
  // The first pointer with non-empty text wins, so an empty /reason beside a filled /message
  // yields the message.
  for (std::string_view pointer : {"/reason", "/message", "/why", "/outcome"}) {
    reason = string_at(*answer, pointer);
    if (!reason.empty()) break;
  }
  const std::optional<std::string> id = optional_string_at(*answer, "/id");
  // A record that the engine says it wrote but does not name is not known to be recorded.
  if (!outcome || (*outcome != EngineOutcome::Blocking && !id)) {
    return could_not_run(EngineErrorKind::EngineFailed, std::string(k_failed),
                         reason.empty() ? stderr_detail(err) : std::optional(reason));
  }
  OperationOutcome answered;
  answered.outcome = *outcome;
  const std::optional<std::string> witness_problem = optional_string_at(*answer, "/witnessProblem");
  // Any outcome other than Blocking is known to have an id here, because the guard above has
  // already returned otherwise. That is what allows the id to be dereferenced in this branch and
  // in the Clean and Attention texts.
  if (*outcome == EngineOutcome::Attention && witness_problem) {
    // Written without its witness: said as the native capture says it.
    answered.summary = witness_unwritten_summary(*id, *witness_problem);
    answered.findings.push_back(witness_unwritten_finding(*id, optional_string_at(*answer, "/file"), *witness_problem));
  } else {
    answered.summary = *outcome == EngineOutcome::Clean ? "Recorded " + *id + "."
                       : *outcome == EngineOutcome::Attention
                           ? "Recorded " + *id + ", but it is not carried to every agent surface."
                           : "Not recorded: " + reason;
  }
  CaptureResult result{.recorded = recorded,
                       .id = id,
                       .status = optional_string_at(*answer, "/record/status"),
                       .file = optional_string_at(*answer, "/file"),
                       .refreshed = string_list_at(*answer, "/refresh/refreshed"),
                       .wired = string_list_at(*answer, "/refresh/wired"),
                       .carried = flag_at(*answer, "/presence/thisCarried")};
  if (!recorded) result.refusal = Refusal{.code = optional_string_at(*answer, "/code"), .reason = reason};
  result.detail = *answer;
  answered.result = std::move(result);
  return answered;
}

OperationOutcome read_decisions_answer(std::string_view out, std::string_view err, bool all_records) {
  const auto answer = read_answer(out);
  if (!answer) {
    return could_not_run(EngineErrorKind::UnparseableOutput, "The decisions record could not be read.",
                         stderr_detail(err));
  }
  if (answer->is_object() && answer->contains("refused")) {
    // The const subscript requires the key to exist, so the contains test above must stay in front
    // of it.
    const json& refused = (*answer)["refused"];
    const std::string verdict = lookup_brain_root_verdict(string_at(refused, "/outcome"));
    const json* configured = json_at(refused, "/configured");
    // A string is shown without quotes and other JSON as it is written: "docs" gives brainRoot =
    // docs, 5 gives brainRoot = 5, and a missing value gives null.
    const std::string shown = !configured               ? "null"
                              : configured->is_string() ? configured->get<std::string>()
                                                        : configured->dump();
    return could_not_run(EngineErrorKind::BrainNotFound,
                         "Zuv Izive root configured in tools/brain/brain-kit.json was refused (" + verdict +
                             "), so nothing was read: " + brain_root_refusal_message(verdict) + ".",
                         "brainRoot = " + shown);
  }
  // Tested before any record is read, so a damaged ledger returns only its path and one blocking
  // finding, with no decisions listed.
  if (const json* damage = json_at(*answer, "/damage"); damage && damage->is_object()) {
    // A ledger that is no longer the decisions record is refused as the native listing refuses it.
    OperationOutcome refused;
    refused.outcome = EngineOutcome::Blocking;
    refused.summary = string_at(*damage, "/detail");
    const std::optional<std::string> ledger = optional_string_at(*answer, "/ledger");
    refused.findings.push_back({.code = string_at(*damage, "/kind"),
                                .severity = FindingSeverity::Blocking,
                                .message = refused.summary,
                                .path = ledger,
                                .source = "decisions",
                                .detail = optional_string_at(*damage, "/position")});
    refused.result = DecisionsResult{.ledger = ledger};
    return refused;
  }
  const auto superseded = id_list_at(*answer, "/superseded");
  const auto active_now = id_list_at(*answer, "/activeNow");
  const auto active_ever = id_list_at(*answer, "/activeEver");
  const auto retired = id_list_at(*answer, "/retired");
  const auto retirements = id_list_at(*answer, "/retirements");

  DecisionsResult result;
  result.ledger = optional_string_at(*answer, "/ledger");
  const json* records = json_at(*answer, "/records");
  if (records && records->is_array()) {
    for (const json& record : *records) {
      Decision d{.id = string_at(record, "/id"),
                 .heading = string_at(record, "/heading"),
                 .position = string_at(record, "/position"),
                 .why = string_at(record, "/why"),
                 .when = string_at(record, "/when"),
                 .until = string_at(record, "/until"),
                 .by = string_at(record, "/by"),
                 .standing = string_at(record, "/standing"),
                 .at = string_at(record, "/at"),
                 .captured = flag_at(record, "/captured"),
                 .status = string_at(record, "/status"),
                 .warrant = string_at(record, "/warrant"),
                 .supersedes = string_list_at(record, "/supersedes")};
      // The key serves comparison only; the id itself stays as the engine wrote it, for display.
      d.id_key = canonical_record_id(d.id);
      // The first match decides, so the order is a precedence. An id in both the active and the
      // superseded list is InForce, and a proposed record is Proposed even when /activeEver names
      // it. Lapsed is thus left for records that were once active and fit nothing earlier.
      d.state = holds(active_now, d.id_key)    ? DecisionState::InForce
                : holds(retired, d.id_key)     ? DecisionState::Retired
                : holds(retirements, d.id_key) ? DecisionState::Retirement
                : holds(superseded, d.id_key)  ? DecisionState::Superseded
                : d.status == "proposed"       ? DecisionState::Proposed
                : holds(active_ever, d.id_key) ? DecisionState::Lapsed
                                               : DecisionState::NotBinding;
      result.decisions.push_back(std::move(d));
    }
  }
  // Works on a copy, so the supersedes list in the result keeps the engine's own spelling.
  const auto canonical_supersedes = [](const Decision& d) {
    std::vector<std::string> ids = d.supersedes;
    for (std::string& id : ids) id = canonical_record_id(id);
    return ids;
  };
  // Needs a pass of its own, since a record may be linked from one that comes later and the states
  // must all be settled first. A superseded record collects the locked records that name it in
  // their supersedes list; a retired one collects the retirements that do. If a superseded record
  // A is named by a locked B and a proposed C, only B is listed.
  for (Decision& target : result.decisions) {
    const bool is_superseded = target.state == DecisionState::Superseded;
    if (!is_superseded && target.state != DecisionState::Retired) continue;
    for (const Decision& by : result.decisions) {
      const bool links = is_superseded ? by.status == "locked" : by.state == DecisionState::Retirement;
      if (links && holds(canonical_supersedes(by), target.id_key)) {
        (is_superseded ? target.superseded_by : target.retired_by).push_back(by.id);
      }
    }
  }
  DecisionCounts& counts = result.counts;
  for (const Decision& d : result.decisions) {
    std::uint64_t* slots[] = {&counts.in_force,    &counts.superseded, &counts.proposed,   &counts.lapsed,
                              &counts.not_binding, &counts.retired,    &counts.retirements};
    // The state's numeric value is the index, so the slots must follow the order in which
    // DecisionState declares its values. A new state needs a slot here as well, or the index runs
    // past the array.
    ++*slots[static_cast<int>(d.state)];
  }
  counts.total = result.decisions.size();
  // Reversing and filtering come last: the links and counts above need the full list. With 5
  // records of which 2 are in force, a filtered answer lists 2 decisions while the total still
  // says 5 and superseded_by can name records that are not listed.
  std::reverse(result.decisions.begin(), result.decisions.end());
  if (!all_records)
    std::erase_if(result.decisions, [](const Decision& d) { return d.state != DecisionState::InForce; });

  OperationOutcome answered;
  if (!result.ledger) {
    answered.summary = "This repository has no decisions ledger yet.";
    answered.findings.push_back(
        {.code = "no-ledger", .severity = FindingSeverity::Note, .message = answered.summary, .source = "decisions"});
    answered.outcome = EngineOutcome::Note;
  } else {
    answered.summary = std::to_string(counts.in_force) + " decision(s) in force in " + *result.ledger + ", of " +
                       std::to_string(counts.total) + " recorded.";
    answered.outcome = EngineOutcome::Clean;
  }
  // The move must follow the summary, which reads the ledger path from the result and the counts
  // through a reference into it.
  answered.result = std::move(result);
  return answered;
}

}  // namespace morvik::engine
