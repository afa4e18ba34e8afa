#include "engine/core/capture/capture_act.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "engine/core/capture/identity.hpp"
#include "engine/core/capture/record_text.hpp"
#include "engine/core/capture/witness_write.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/native_capture.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

bool exists_in(const LedgerPlace& place) {
  struct stat st {};
  return ::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string nothing_recorded(std::string_view verb, const std::string& ledger, const std::error_code& error) {
  return "could not " + std::string(verb) + " " + ledger + ": " + io_error_word(error) + ". NOTHING was recorded.";
}

// Steps from the read of the ledger to the verdict, under the lock.
CaptureOutcome write_under_lock(const fs::path& repository, const std::string& ledger, const CorrectionRecord& record,
                                const CaptureFaults& faults) {
  auto opened = open_ledger_place(repository, ledger);
  if (!opened) return refused_result("escapes-repository", opened.error().sentence);
  if (!*opened) return failed_result("unreadable", nothing_recorded("read", ledger, {ENOENT, std::generic_category()}));
  const LedgerPlace& place = **opened;
  const auto read = read_file_text(place);
  if (!read) return failed_result("unreadable", nothing_recorded("read", ledger, read.error()));
  const std::string& before = *read;
  // The ledger is decoded and scanned once: the scan serves both the full reading and the allocation
  // of the identity, and the decoded text is the scan's own unless byte-order marks begin it.
  ledger::Text decoded = ledger::to_text(before);
  ledger::Text with_marks;
  if (decoded.starts_with(U'\uFEFF')) with_marks = decoded;
  const auto scan = ledger::scan_ledger(std::move(decoded));
  const ledger::TextView before_text = with_marks.empty() ? ledger::TextView(scan->source->chars) : with_marks;

  // What follows the read is reckoning over the text alone. The full reading of the ledger (damage,
  // records) runs beside the allocation of the identity and the reading of the text the append
  // would make; their answers are then taken in the act's own order, so a ledger that is damaged or
  // names no such commitment is refused exactly as if nothing had been reckoned ahead. Where no
  // thread can be had, the reckoning runs when its answer is asked for.
  auto reading_future =
      std::async(std::launch::async | std::launch::deferred, [&scan] { return ledger::read_scanned_ledger(scan); });
  const auto id = next_decision_id(*scan, ledger);
  std::string after;
  std::future<ledger::LedgerReading> after_future;
  if (id) {
    const std::string_view ending = line_ending_of(before);
    const std::string separator = before.ends_with(ending) ? "" : std::string(ending);
    const std::string appended = separator + with_line_ending(render_record(*id, record), ending);
    after = before + appended;
    // The reading of what will be written is the one the refresh of the surfaces then finds kept for
    // the same bytes.
    after_future = std::async(std::launch::async | std::launch::deferred,
                              [&after] { return ledger::read_ledger_for_lookup(ledger::read_ledger_bytes(after)); });
  }

  const ledger::LedgerReadout reading_before = reading_future.get();
  for (const auto& damage : ledger::diagnose_ledger_damage(before_text, ledger, reading_before)) {
    if (damage.fatal) return failed_result("record-damaged", damage.detail + " NOTHING was recorded.");
  }
  const auto& records = reading_before.fields;
  if (!record.supersedes.empty()) {
    const auto target = ledger::canonical_decision_id(ledger::to_text(record.supersedes));
    bool found = false;
    for (const auto& r : records) found = found || ledger::canonical_decision_id(r.id) == target;
    if (!found) {
      return refused_result("no-such-commitment",
                            record.supersedes + " is not in " + ledger +
                                ". Superseding something that was never committed would record a change to a position "
                                "the organisation never held.");
    }
  }
  if (!id) return failed_result("id-ceiling", id.error());

  const ledger::Text id_text = ledger::to_text(*id);
  const ledger::Text until = ledger::to_text(record.until);
  const ledger::Text at = ledger::to_text(record.at);
  // The text to write moves into the read-back once its reading is done with it, instead of a copy.
  ledger::LedgerReading after_reading = after_future.get();
  auto read_back = std::make_shared<LedgerReadBack>(LedgerReadBack{std::move(after), std::move(after_reading)});
  const std::string& after_text = read_back->text;
  const ledger::LedgerReading& reading = read_back->reading;
  const auto foresight = ledger::lookup_decision_record(reading, id_text, until, at);
  if (!foresight.ok)
    return failed_result("record-would-not-be-read", foresight.problems.front().detail + " Nothing has been written.");

  const std::uint64_t active = ledger::binding_set(records, at).size();
  const std::uint64_t would = reading.binding_at(at).size();
  if (would > k_commitment_limit && would > active) {
    CaptureOutcome refusal =
        refused_result("commitment-limit-reached", limit_refusal_text(active, k_commitment_limit, ledger));
    refusal.active = active;
    refusal.limit = k_commitment_limit;
    refusal.would = would;
    return refusal;
  }

  const auto written = write_file_guarded(place.folder, place.name, after_text, before);
  if (!written) return failed_result("unwritable", nothing_recorded("write", ledger, written.error()));
  if (*written == GuardedOutcome::contended) {
    return failed_result("write-contended", ledger +
                                                " changed underneath this write (another write landed first), so "
                                                "NOTHING was recorded \u2014 re-run.");
  }
  if (faults.after_write) faults.after_write(place);

  const std::string back = read_file_text(place).value_or("");
  if (!back.starts_with(before)) {
    return failed_result("not-append-only",
                         "the record changed under this write, so NOTHING can be trusted as recorded. Re-run.");
  }
  // The observation is a pure function of the text: what was foreseen holds for the same bytes.
  const auto verdict =
      back == after_text ? foresight : ledger::lookup_decision_record(ledger::to_text(back), id_text, until, at);
  if (verdict.ok && verdict.record) {
    // A capture never fails for want of its witness; a stamp that cannot take it is reported.
    CaptureOutcome ok{.ok = true, .outcome = "recorded", .id = *id, .file = ledger, .record = record};
    ok.witness_problem = compute_capture_witness(repository, *verdict.record);
    if (back == after_text) ok.read_back = std::move(read_back);
    return ok;
  }
  const std::string detail = verdict.problems.empty() ? std::string() : verdict.problems.front().detail;
  if (faults.before_undo) faults.before_undo(place);
  const auto undo = write_file_guarded(place.folder, place.name, before, back);
  if (undo && *undo == GuardedOutcome::written && read_file_text(place).value_or("") == before) {
    return failed_result("record-not-read-back", detail + " The write was undone, so NOTHING is recorded.");
  }
  return outcome_result("unresolved", "record-unresolved",
                        detail + " The record WAS written to " + ledger +
                            " and could not be undone \u2014 look at it before recording anything else.");
}

}  // namespace

CaptureOutcome capture_act(const fs::path& repository, const CorrectionInput& input, const LockTiming& timing,
                           const AfterCapture& after, const CaptureFaults& faults) {
  const std::string ledger = ledger_display_path(repository);
  auto admitted = admit_capture(input);
  if (auto* refusal = std::get_if<AdmissionRefusal>(&admitted)) {
    return outcome_result(refusal->outcome, refusal->code, refusal->sentence);
  }
  const CorrectionRecord& record = std::get<CorrectionRecord>(admitted);
  {
    const auto place = open_ledger_place(repository, ledger);
    if (!place) return refused_result("escapes-repository", place.error().sentence);
    if (!*place || !exists_in(**place)) {
      return outcome_result(
          "absent", "no-governed-record",
          ledger +
              " does not exist here, so this repository has no governed record to write to. Re-run "
              "the scaffolder from your copy of the kit: node <path-to-kit>/scripts/brain-init.mjs .");
    }
  }
  auto locks = acquire_record_locks(repository, timing);
  if (!locks) return failed_result("write-contended", locks.error().sentence);
  CaptureOutcome outcome = write_under_lock(repository, ledger, record, faults);
  if (after) after(outcome, *locks);
  return outcome;  // the locks are released here, after the after-act step
}

}  // namespace morvik::engine
