/*
 * Turns the capture command's arguments into one write to the ledger and the resulting report into
 * an operation outcome. capture_operation checks the arguments first, then sends a return to
 * append_return_record and a correction to capture_act, whose after-write step fills a
 * CaptureAnswerSlot. build_capture_outcome grades report and slot together and words the summary,
 * findings and result. The slot must outlive the act, because it is filled during the call and
 * read afterwards.
 */
#include "engine/core/capture/capture_cli.hpp"

#include "engine/core/base/results.hpp"
#include "engine/core/ledger/native_capture.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {
namespace {

// Says that nothing is known to be recorded, not that nothing is: an "unresolved" report, whose
// record may still be in the ledger, ends here too.
constexpr std::string_view k_failed = "The capture act failed; nothing is known to be recorded.";

// The order of the tests matters. A witness problem outranks whatever the refresh did, and an
// incomplete refresh outranks its other figures.
EngineOutcome grade(const CaptureOutcome& report, const CaptureAnswerSlot& slot) {
  const bool over = slot.over_bound.value_or(false);
  if (report.ok && report.witness_problem) return EngineOutcome::Attention;
  if (report.ok) {
    if (!slot.refresh) return over ? EngineOutcome::Attention : EngineOutcome::Clean;
    if (!slot.complete) return EngineOutcome::Attention;
    // With no file refreshed, being over the bound does not lower the grade. Over the bound with
    // AGENTS.md refreshed gives Attention; the same with an empty list gives Clean.
    if (slot.refreshed.empty()) return EngineOutcome::Clean;
    return over ? EngineOutcome::Attention : EngineOutcome::Clean;
  }
  // Decided by the code before the outcome word is looked at, so a report worded "failed" with
  // this code still blocks instead of counting as an engine failure.
  if (report.code == "commitment-limit-reached") return EngineOutcome::Blocking;
  if (report.outcome == "absent" || report.outcome == "refused") return EngineOutcome::Blocking;
  return EngineOutcome::CouldNotRun;
}

}  // namespace

// A report graded CouldNotRun returns early with an error and no result. The other grades carry a
// CaptureResult, including refusals, which put their code and reason in it.
OperationOutcome build_capture_outcome(const CaptureOutcome& report, const std::optional<std::string>& status,
                                       const CaptureAnswerSlot& slot) {
  const EngineOutcome outcome = grade(report, slot);
  // A report without a reason falls back to its outcome word, so the summary never ends after "Not
  // recorded: ".
  const std::string reason = report.reason.empty() ? report.outcome : report.reason;
  if (outcome == EngineOutcome::CouldNotRun) {
    return could_not_run(EngineErrorKind::EngineFailed, std::string(k_failed), reason);
  }
  OperationOutcome out;
  out.outcome = outcome;
  if (outcome == EngineOutcome::Blocking) {
    out.summary = "Not recorded: " + reason;
  } else if (!report.id) {
    out.summary = std::string(k_failed);
  } else if (report.ok && report.witness_problem) {
    out.summary = witness_unwritten_summary(*report.id, *report.witness_problem);
    out.findings.push_back(witness_unwritten_finding(*report.id, report.file, *report.witness_problem));
  } else {
    out.summary = outcome == EngineOutcome::Clean
                      ? "Recorded " + *report.id + "."
                      : "Recorded " + *report.id + ", but it is not carried to every agent surface.";
  }

  CaptureResult result;
  result.recorded = report.ok;
  result.id = report.id;
  // A status is passed on for a recorded report alone, even if the caller supplied one with a
  // refusal.
  result.status = report.ok ? status : std::nullopt;
  result.file = report.file;
  result.refreshed = slot.refreshed;
  result.wired = slot.wired;
  result.carried = slot.this_carried.value_or(false);
  if (!report.ok) result.refusal = Refusal{.code = report.code, .reason = reason};
  nlohmann::json detail = {{"ok", report.ok}, {"outcome", report.outcome}};
  if (report.ok) {
    detail["id"] = report.id ? nlohmann::json(*report.id) : nlohmann::json();
    detail["file"] = report.file ? nlohmann::json(*report.file) : nlohmann::json();
    if (report.witness_problem) detail["witnessProblem"] = *report.witness_problem;
  } else {
    detail["code"] = report.code;
    detail["reason"] = report.reason;
    // The figures of a refusal at the commitment limit, as the refusal's sentence names them.
    if (report.active) detail["active"] = *report.active;
    if (report.limit) detail["limit"] = *report.limit;
    if (report.would) detail["would"] = *report.would;
  }
  if (slot.refresh) detail["refresh"] = *slot.refresh;
  // Asks whether this_carried has a value, not whether it is true: a record known not to be
  // carried still shows its presence.
  if (slot.this_carried && slot.presence) detail["presence"] = *slot.presence;
  result.detail = FreeValue(std::move(detail));
  out.result = OperationResult(std::move(result));
  return out;
}

OperationOutcome capture_operation(const std::filesystem::path& root, std::span<const std::string> arguments,
                                   const std::string& now, const LockTiming& timing) {
  // Checked before the repository is looked up or a lock taken, so an unsupported request leaves
  // no trace.
  const ledger::NativeCaptureRequest request = ledger::check_native_capture_request(arguments, now);
  if (const auto* refusal = std::get_if<ledger::CaptureRefusal>(&request)) {
    const std::string sentence = "Native capture does not answer this request yet (L2-050): " + refusal->sentence +
                                 ". Nothing was written. Ask the oracle engine.";
    return could_not_run(EngineErrorKind::UnsupportedOperation, sentence);
  }
  const std::filesystem::path repository = brain_root_origin(root);
  CaptureAnswerSlot slot;
  if (const auto* returned = std::get_if<ledger::ReturnedRequest>(&request)) {
    const CaptureOutcome report = append_return_record(
        repository,
        {.returned = returned->returned, .at = returned->at, .accepted = returned->accepted, .by = returned->by},
        timing);
    // A return has no after-write step, so the slot stays empty and a recorded return grades as
    // Clean.
    return build_capture_outcome(report, std::nullopt, slot);
  }
  const auto& input = std::get<ledger::CaptureRequest>(request);
  const CaptureOutcome report = capture_act(repository, input, timing, capture_refresh(slot, repository, now));
  const std::optional<std::string> status = report.record ? std::optional(report.record->status) : std::nullopt;
  return build_capture_outcome(report, status, slot);
}

}  // namespace morvik::engine
