#include "engine/core/capture/capture_act.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/core/base/shared_work.hpp"
#include "engine/core/capture/identity.hpp"
#include "engine/core/capture/record_text.hpp"
#include "engine/core/capture/witness_write.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/native_capture.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// The room made in the ledger's text for the record appended to it: most records fit.
constexpr std::size_t k_record_room = std::size_t{64} << 10;

bool exists_in(const LedgerPlace& place) {
  struct stat st {};
  return ::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string nothing_recorded(std::string_view verb, const std::string& ledger, const std::error_code& error) {
  return "could not " + std::string(verb) + " " + ledger + ": " + io_error_word(error) + ". NOTHING was recorded.";
}

// What the act needs to know of the ledger as it stood before the append.
struct Prior {
  std::optional<std::string> damage;  // the sentence of damage that leaves no record to trust
  bool supersedes_found = true;
  std::expected<std::string, std::string> id;
  std::optional<std::uint64_t> active;  // the binding commitments at the record's instant, once counted
};

bool names_record(const ledger::RecordFields& r, const std::optional<std::string>& target) {
  return ledger::canonical_decision_id(r.id) == target;
}

// The ledger's bytes read as a whole, as every reader of that file reads them.
Prior prior_of_whole(std::string_view bytes, const std::string& ledger, const CorrectionRecord& record) {
  std::string decoded = ledger::decoded_utf8(bytes);
  std::string with_marks;
  if (ledger::marks_length(decoded) > 0) with_marks = decoded;
  const auto scan = ledger::scan_ledger(std::move(decoded));
  const std::string_view text = with_marks.empty() ? std::string_view(scan->source->utf8) : with_marks;
  const ledger::LedgerReadout reading = ledger::read_scanned_ledger(scan);
  Prior prior{.id = next_decision_id(*scan, ledger)};
  for (const auto& damage : ledger::diagnose_ledger_damage(text, ledger, reading)) {
    if (damage.fatal) {
      prior.damage = damage.detail;
      return prior;
    }
  }
  if (!record.supersedes.empty()) {
    const auto target = ledger::canonical_decision_id(std::string_view(record.supersedes));
    prior.supersedes_found = std::any_of(reading.fields.begin(), reading.fields.end(),
                                         [&](const auto& r) { return names_record(r, target); });
  }
  prior.active = ledger::binding_set(reading.fields, ledger::to_text(record.at)).size();
  return prior;
}

// Whether appending a record to `before` leaves every line of it read as before: the record opens
// after a blank line at the left margin and closes nothing opened above it. A file that begins with
// byte-order marks or a front-matter opener, or ends between the two characters of a line break, is
// read whole instead.
bool append_leaves_reading(std::string_view before) {
  return !before.empty() && before.front() != '-' && !before.starts_with("\xEF\xBB\xBF") && !before.ends_with('\r');
}

bool is_record_row(std::string_view line) {
  const auto cells = ledger::parse_table_row(line);
  return cells && cells->size() >= 4 && ledger::read_record_cell(cells->front());
}

// The records of `readout` that stand before the byte `limit`: its heading records that start
// there, and its table rows but those of the lines from `limit` on (the rows follow the heading
// records, in the order of their lines).
std::vector<const ledger::RecordFields*> records_before(const ledger::LedgerReadout& readout, std::size_t limit) {
  const auto& lines = readout.document->lines;
  std::size_t later_rows = 0;
  for (auto line = lines.rbegin(); line != lines.rend() && line->start >= limit; ++line) {
    if (!line->inert() && is_record_row(line->text())) ++later_rows;
  }
  const auto& headed = readout.parse.records;
  const auto& fields = readout.fields;
  std::vector<const ledger::RecordFields*> out;
  out.reserve(fields.size());
  for (std::size_t k = 0; k < headed.size(); ++k) {
    if (headed[k].start < limit) out.push_back(&fields[k]);
  }
  for (std::size_t k = headed.size(); k + later_rows < fields.size(); ++k) out.push_back(&fields[k]);
  return out;
}

// The same from the reading of the ledger with the record appended, whose text up to the byte `limit`
// is the ledger as it stood: nothing when that part is damaged or holds no record heading,
// which the whole reading then judges.
std::optional<Prior> prior_of_part(const std::shared_ptr<const ledger::DecodedLedger>& after, std::size_t limit,
                                   const std::string& ledger, const CorrectionRecord& record) {
  // A part of a text that holds no character other than text holds none either; a part holding a
  // title and a record heading is neither empty nor without its heading and its records. The damage
  // of the whole is looked for beside the allocation of the identity.
  auto damage = side_work([&after, &ledger] {
    const auto found = ledger::diagnose_ledger_damage(after, ledger);
    return std::any_of(found.begin(), found.end(), [](const auto& d) { return d.kind == "ledger-corrupt"; });
  });
  const ledger::LedgerReadout& readout = after->readout;
  const auto& headings = readout.document->headings;
  const bool titled = std::any_of(headings.begin(), headings.end(), [&](const ledger::DocumentHeading& h) {
    return h.heading.level == 1 && !h.inert && h.heading.start < limit;
  });
  const bool tabled = std::any_of(readout.headings.begin(), readout.headings.end(),
                                  [&](const ledger::RecordHeading& h) { return h.index < limit; });
  if (!titled || !tabled) return std::nullopt;
  Prior prior{.id = next_decision_id(readout, limit, ledger)};
  if (damage.get()) return std::nullopt;
  if (!record.supersedes.empty()) {
    const auto target = ledger::canonical_decision_id(std::string_view(record.supersedes));
    const auto records = records_before(readout, limit);
    prior.supersedes_found =
        std::any_of(records.begin(), records.end(), [&](const auto* r) { return names_record(*r, target); });
  }
  return prior;
}

// What the record will read as in the ledger with it appended, and how many commitments bind there
// at the record's instant.
struct Foresight {
  ledger::RecordLookup lookup;
  std::uint64_t would = 0;
};

Foresight foresee(const std::shared_ptr<const ledger::DecodedLedger>& after, const std::string& id,
                  const CorrectionRecord& record) {
  const ledger::Text at = ledger::to_text(record.at);
  const ledger::LedgerReading reading = ledger::read_ledger_for_lookup(after);
  Foresight out{.lookup =
                    ledger::lookup_decision_record(reading, ledger::to_text(id), ledger::to_text(record.until), at)};
  if (out.lookup.ok) out.would = reading.binding_at(at).size();
  return out;
}

std::uint64_t active_in_part(const ledger::LedgerReadout& readout, std::size_t limit, ledger::TextView at) {
  std::vector<ledger::RecordFields> records;
  const auto part = records_before(readout, limit);
  records.reserve(part.size());
  for (const auto* r : part) records.push_back(*r);
  return ledger::binding_set(records, at).size();
}

// Steps from the read of the ledger to the verdict, under the lock.
// `governed_at`, when given, is the instant the step after the act reads the governed records at;
// their derivation from the ledger with a locked record is left running in `prepared`.
CaptureOutcome write_under_lock(const fs::path& repository, const std::string& ledger, const CorrectionRecord& record,
                                const CaptureFaults& faults, const std::optional<std::string>& governed_at,
                                SideWork<void>& prepared) {
  auto opened = open_ledger_place(repository, ledger);
  if (!opened) return refused_result("escapes-repository", opened.error().sentence);
  if (!*opened) return failed_result("unreadable", nothing_recorded("read", ledger, {ENOENT, std::generic_category()}));
  const LedgerPlace& place = **opened;
  // The one text of the act: the ledger as read, with room for the record, which is appended to it
  // in place. The ledger as it stood is its first `before_size` bytes. Once the text with the record
  // is read, the reading holds it (`after`, whose text is these bytes) and the write is made from
  // there, so the ledger is never held twice; a second reading takes the ledger back first.
  auto read = read_file_text(place, k_record_room);
  if (!read) return failed_result("unreadable", nothing_recorded("read", ledger, read.error()));
  std::string text = std::move(*read);
  std::shared_ptr<const ledger::DecodedLedger> after;
  const std::size_t before_size = text.size();
  const auto whole_text = [&] { return text.empty() && after ? after->text() : std::string_view(text); };
  const auto before = [&] { return whole_text().substr(0, before_size); };
  const std::string_view ending = line_ending_of(text);
  const std::string separator = text.ends_with(ending) ? "" : std::string(ending);
  const auto append = [&](const std::string& id) {
    if (text.empty()) {
      text.reserve(before_size + k_record_room);
      text.append(before());
      after.reset();
      ledger::release_kept_reading();
    }
    text.resize(before_size);
    text += separator;
    text += with_line_ending(render_record(id, record), ending);
  };
  // Reads the text with the record; the reading takes it over (unless it is not text, when the
  // text stays where it is).
  const auto read_after = [&] { after = ledger::read_ledger_bytes(std::move(text)); };

  // The ledger is read once, with the record appended: the reading of the text up to the record is
  // then the reading of the ledger as it stood, and the reading of the whole is what the record's
  // lookup, the count of commitments and the refresh of the surfaces (which finds it kept for the
  // same bytes) read. The identity the record is written under is guessed from the bytes first and
  // then taken from that reading; a wrong guess costs a second reading. A ledger whose lines an
  // append could change, or whose part before the record is damaged, is read as it stands instead.
  // A part that is not UTF-8 is damaged, and the whole is read then; else the reading's text is
  // these bytes, and the part is the text's first `limit` bytes.
  // The record's lookup in that reading is made beside the reading of the part, under the guessed
  // identity; it stands when the guess does, and is let go (waited for) otherwise, before the
  // reading it reads is.
  const std::size_t limit = before_size;
  std::optional<Prior> prior;
  SideWork<Foresight> foreseen;
  if (!faults.read_whole && append_leaves_reading(before())) {
    std::string guess = likely_next_decision_id(before());
    for (int attempt = 0; attempt < 2 && !prior; ++attempt) {
      append(guess);
      read_after();
      foreseen = side_work(foresee, after, guess, std::cref(record));
      auto part = prior_of_part(after, limit, ledger, record);
      if (part && (!part->id || *part->id == guess)) {
        prior = std::move(part);
      } else {
        foreseen.wait();
        foreseen = {};
        if (!part) break;
        guess = *part->id;
      }
    }
  }
  const bool whole = !prior;
  if (whole) {
    if (text.empty()) {
      text.reserve(before_size + k_record_room);
      text.append(before());
    }
    after.reset();
    ledger::release_kept_reading();
    text.resize(before_size);
    prior = prior_of_whole(before(), ledger, record);
    if (!prior->damage && prior->supersedes_found && prior->id) {
      append(*prior->id);
      read_after();
    }
  }
  if (faults.after_read) faults.after_read(whole);

  if (prior->damage) return failed_result("record-damaged", *prior->damage + " NOTHING was recorded.");
  if (!prior->supersedes_found) {
    return refused_result("no-such-commitment",
                          record.supersedes + " is not in " + ledger +
                              ". Superseding something that was never committed would record a change to a position "
                              "the organisation never held.");
  }
  if (!prior->id) return failed_result("id-ceiling", prior->id.error());
  const std::string& id = *prior->id;

  const ledger::Text id_text = ledger::to_text(id);
  const ledger::Text until = ledger::to_text(record.until);
  const ledger::Text at = ledger::to_text(record.at);
  auto [foresight, would] = foreseen.valid() ? foreseen.get() : foresee(after, id, record);
  if (!foresight.ok) {
    return failed_result("record-would-not-be-read", foresight.problems.front().detail + " Nothing has been written.");
  }
  if (would > k_commitment_limit) {
    const std::uint64_t active = prior->active ? *prior->active : active_in_part(after->readout, limit, at);
    if (would > active) {
      CaptureOutcome refusal =
          refused_result("commitment-limit-reached", limit_refusal_text(active, k_commitment_limit, ledger));
      refusal.active = active;
      refusal.limit = k_commitment_limit;
      refusal.would = would;
      return refusal;
    }
  }

  // The governed records of the ledger with the record are derived while it is written: a reading of
  // the written file finds them when it holds these bytes.
  if (governed_at && record.status == "locked")
    prepared = side_work(ledger::prepare_governed_records, repository, after, *governed_at);
  const std::string_view whole_record = whole_text();
  const auto written = write_file_guarded(place.folder, place.name, whole_record, before());
  if (!written) return failed_result("unwritable", nothing_recorded("write", ledger, written.error()));
  if (*written == GuardedOutcome::contended) {
    return failed_result("write-contended", ledger +
                                                " changed underneath this write (another write landed first), so "
                                                "NOTHING was recorded \u2014 re-run.");
  }
  if (faults.after_write) faults.after_write(place);

  // The file is compared with what was written as it is read, without a second copy of it; only
  // a file that differs is read whole and looked at again.
  const bool same = holds_exactly(place, whole_record);
  const std::string back = same ? std::string() : read_file_text(place).value_or("");
  if (!same && !back.starts_with(before())) {
    return failed_result("not-append-only",
                         "the record changed under this write, so NOTHING can be trusted as recorded. Re-run.");
  }
  // The observation is a pure function of the text: what was foreseen holds for the same bytes.
  const auto verdict = same ? foresight : ledger::lookup_decision_record(ledger::to_text(back), id_text, until, at);
  if (verdict.ok && verdict.record) {
    // A capture never fails for want of its witness; a stamp that cannot take it is reported.
    CaptureOutcome ok{.ok = true, .outcome = "recorded", .id = id, .file = ledger, .record = record};
    ok.witness_problem = compute_capture_witness(repository, *verdict.record);
    return ok;
  }
  const std::string detail = verdict.problems.empty() ? std::string() : verdict.problems.front().detail;
  if (faults.before_undo) faults.before_undo(place);
  const std::string_view written_text = same ? whole_record : std::string_view(back);
  const auto undo = write_file_guarded(place.folder, place.name, before(), written_text);
  if (undo && *undo == GuardedOutcome::written && holds_exactly(place, before())) {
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
  SideWork<void> prepared;
  CaptureOutcome outcome = write_under_lock(repository, ledger, record, faults, after.governed_at, prepared);
  if (prepared.valid()) prepared.wait();
  if (after) after(outcome, *locks);
  return outcome;  // the locks are released here, after the after-act step
}

}  // namespace morvik::engine
