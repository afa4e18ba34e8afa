/*
 * Records a decision by running the kit engine's capture and then committing what it wrote.
 * record_capture requires a named person, hands over to run_record_capture for the checks, the
 * engine run and the commit, and afterwards lets report_record_write add an event. A refusal comes
 * back as a sentence for the person and adds no event. A record that was written but not committed
 * is still a success, with the reason carried in the result.
 */
#include "ide/records/record_capture.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/kit_cli/engine_runner.hpp"
#include "ide/projects/person.hpp"
#include "ide/records/decisions_elsewhere.hpp"
#include "ide/records/engine_runs_log.hpp"
#include "ide/records/kit_identity.hpp"
#include "ide/records/record_commit.hpp"
#include "ide/records/records_reach.hpp"

namespace morvik::ide {
namespace {

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t now_seconds() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Flags and values alternate as separate arguments. `about` is passed untrimmed because
// run_record_capture has already required it to be exactly "decision" or "constraint".
std::vector<std::string> capture_arguments(const Capture& c, const std::string& name, const std::string& standing) {
  std::vector<std::string> args{"--source",       "stated",
                                "--about",        c.about,
                                "--product-said", text::trimmed(c.product_said),
                                "--now",          text::trimmed(c.now),
                                "--by",           text::trimmed(name)};
  // These flags are passed only when something is left after trimming: a standing of two spaces
  // yields no --standing at all, not an empty one.
  const std::pair<const char*, std::string> optional_flags[] = {{"--why", text::trimmed(c.why)},
                                                                {"--when", text::trimmed(c.when)},
                                                                {"--standing", text::trimmed(standing)},
                                                                {"--supersedes", text::trimmed(c.supersedes)}};
  for (const auto& [flag, value] : optional_flags)
    if (!value.empty()) args.insert(args.end(), {flag, value});
  return args;
}

// `blocking` must not be empty, or the sentence would name no branch. `entries` is the full list,
// abandoned lines included, and serves only for the notes at the end.
std::string line_ahead_refusal(const std::filesystem::path& repository, const std::vector<LineAhead>& entries,
                               const std::vector<LineAhead>& blocking) {
  const std::string branch = current_branch(repository);
  const std::string name = repository_display_name(repository);
  std::string holds, lines;
  for (const LineAhead& line : blocking) {
    // The separator goes in before every item but the first, so two lines read "A (it holds ...)
    // and B (it holds ...)", and the advice reads "the A line or the B line".
    holds += (holds.empty() ? "" : " and ") + line.branch + " (it holds " + decision_range(line.ids) + ")";
    lines += (lines.empty() ? "" : " or ") + std::string("the ") + line.update + " line";
  }
  const auto notes = flagged_entry_notes(entries);
  return "Not recorded yet: " + name + "'s " + branch + " is behind " + holds +
         ", so this decision would take a number that line already uses. Record it on " + lines +
         " instead, or keep it for later and keep it again once that line has landed in " + branch +
         "; your words stay on the card." + (notes ? " " + *notes : "");
}

}  // namespace

// Built once on first use and then shared. `note` and `theirs` are the two fields marked to be
// left out when empty.
const json::Record<RecordWrite>& json_codec(json::Tag<RecordWrite>) {
  static const auto codec = json::record<RecordWrite>("RecordWrite")
                                .field("id", &RecordWrite::id)
                                .field("status", &RecordWrite::status)
                                .field("refreshed", &RecordWrite::refreshed)
                                .field("carried", &RecordWrite::carried)
                                .field("written", &RecordWrite::written)
                                .field("commit", &RecordWrite::commit)
                                .field("uncommitted", &RecordWrite::uncommitted)
                                .field("note", &RecordWrite::note, json::defaulted | json::omit_empty)
                                .field("folder", &RecordWrite::folder)
                                .field("history", &RecordWrite::history)
                                .field("theirs", &RecordWrite::theirs, json::defaulted | json::omit_empty);
  return codec;
}

// The status is tested first: anything but "locked" is a proposal, whether or not the folder keeps
// history. Only a locked record is worded by its history.
std::string record_standing_words(const std::string& status, bool history) {
  if (status != "locked") return "a proposal that does not bind";
  return history ? "in force" : "written, in a folder that keeps no history";
}

// The checks run before the engine is asked to capture, so a refusal from them leaves the ledger
// untouched. After the capture the files may already have changed, which is why a failed commit is
// reported in the result and not as an error.
std::expected<RecordWrite, std::string> run_record_capture(const std::filesystem::path& repository,
                                                           const Capture& capture, const std::string& name,
                                                           const std::string& standing) {
  const std::string repo = repository.string();
  RepositoryRecord prepared;
  prepared.hasBrain = has_brain_folder(repository);
  // fill_kit_identity adds a problem when the engine is missing but none when there is no brain.
  // `prepared` starts without problems, so an empty list here means that the brain is missing.
  if (!fill_kit_identity(repo, prepared))
    return std::unexpected(prepared.problems.empty() ? std::string("This repository has no Morvik brain to record in.")
                                                     : prepared.problems.back());
  if (capture.about != "decision" && capture.about != "constraint")
    return std::unexpected(std::string("A record is of a decision or a constraint."));
  if (auto proof = proof_run_in_flight(repository))
    return std::unexpected("Not recorded yet: " + *proof + " Record it again when the run has ended.");
  const auto entries = decisions_elsewhere(repository, now_seconds());
  std::vector<LineAhead> blocking;
  // Abandoned lines do not hold back a new decision; they stay in `entries` so that the notes can
  // still mention them.
  for (const LineAhead& e : entries)
    if (!e.abandoned) blocking.push_back(e);
  if (!blocking.empty()) return std::unexpected(line_ahead_refusal(repository, entries, blocking));

  const auto arguments = capture_arguments(capture, name, standing);
  // Must be taken before the engine runs: the commit step needs the checkout as it was before the
  // engine wrote to it. An empty snapshot also means that the folder keeps no history, as
  // `history` is set from it below.
  const auto snapshot = take_checkout_snapshot(repository);
  // The steady clock cannot jump when the system time is adjusted, so the logged duration is never
  // negative.
  const auto start = std::chrono::steady_clock::now();
  const Envelope envelope = run_kit_engine(repo, kit_request::Capture{arguments}, [] { return false; });
  const auto duration = std::chrono::steady_clock::now() - start;
  auto result = read_engine_result<CaptureResult>(envelope);
  // Tested before anything is read from `result`, which holds no value when the answer could not
  // be understood.
  if (!result || envelope.outcome == EngineOutcome::CouldNotRun) {
    append_engine_run("capture", repository, duration, false);
    return std::unexpected("Not recorded: " + kit_envelope_text(envelope));
  }
  // A readable answer that declines to record is logged with ok false, just like a failed run.
  append_engine_run("capture", repository, duration, result->recorded);
  if (!result->recorded) {
    // The engine's own reason is preferred; without one, the general text for the envelope is
    // used.
    if (result->refusal && !result->refusal->reason.empty())
      return std::unexpected("Not recorded: " + result->refusal->reason);
    return std::unexpected("Not recorded: " + kit_envelope_text(envelope));
  }
  const std::string id = result->id.value_or("");
  WrittenRecord committed =
      commit_written_record(repository, snapshot, *result, id, text::trimmed(capture.now), text::trimmed(name));
  RecordWrite write;
  write.id = id;
  write.status = result->status.value_or("");
  write.refreshed = result->refreshed;
  write.carried = result->carried;
  write.written = std::move(committed.written);
  write.theirs = std::move(committed.theirs);
  // Exactly one of `commit` and `uncommitted` is set, and report_record_write relies on this to
  // choose its event.
  if (committed.outcome)
    write.commit = *committed.outcome;
  else
    write.uncommitted = committed.outcome.error();
  write.folder = text::path_text(repository);
  write.history = snapshot.has_value();
  return write;
}

void report_record_write(const RecordsReach& reach, const std::filesystem::path& repository, const RecordWrite& write,
                         const Capture& capture) {
  const std::string folder_name = text::lossy_utf8(fs::last_component(repository.native()));
  Event event;
  // A missing commit is a failure only where history is kept. In a folder without history the
  // record counts as "recorded", and a locked one is described there as written in a folder that
  // keeps no history.
  if (!write.commit && write.history) {
    const std::string reason = write.uncommitted ? text::trimmed(*write.uncommitted) : "git did not say why.";
    event = new_event("record-uncommitted", "NOT recorded in history: " + write.id +
                                                " is written but not committed \u2014 " + reason + " (written in " +
                                                write.folder + ")");
  } else {
    // A committed, locked D-001 in the folder shop reads "D-001 kept in shop (in force): "
    // followed by the decision's words.
    event = new_event("recorded", write.id + " kept in " + folder_name + " (" +
                                      record_standing_words(write.status, write.history) + "): " + capture.now);
  }
  event.at = now_seconds();
  event.repository = text::path_text(repository);
  const std::string by = text::trimmed(person_name(reach.data_folder));
  // A blank name leaves `by` unset, so the event carries no empty author.
  if (!by.empty()) event.by = by;
  // `events` may be null, in which case the event is dropped and the recording itself still
  // stands.
  if (reach.events) record_event(*reach.events, event);
}

// The name is required up front, before any git or engine work starts, because the capture passes
// it as --by.
std::expected<RecordWrite, std::string> record_capture(const RecordsReach& reach,
                                                       const std::filesystem::path& repository,
                                                       const Capture& capture) {
  const Person person = read_person(reach.data_folder);
  if (person.name.empty())
    return std::unexpected(
        std::string("Say who you are first: a recorded decision carries the name of the person who made it."));
  auto write = run_record_capture(repository, capture, person.name, person.standing);
  // Nothing was recorded, so the refusal goes back unchanged and no event is written.
  if (!write) return write;
  report_record_write(reach, repository, *write, capture);
  return write;
}

}  // namespace morvik::ide
