/*
 * Reads a repository's binding decisions through the engine and defines the JSON forms of the
 * engine's results and of the views' answers. `read_decisions_record` goes from the cheapest check
 * to the dearest: the `.ai` folder, the ledger file, the engine's identity, then its decisions.
 * Each step that stops the reading leaves its reason in the record's `ledger` state, in `problems`
 * or in both. Results read from the engine tolerate absent fields, apart from a decision's id.
 */
#include "ide/records/repository_record.hpp"

#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/kit_cli/engine_runner.hpp"
#include "ide/records/engine_runs_log.hpp"
#include "ide/records/kit_identity.hpp"

namespace morvik::ide {

const json::Words<LedgerState>& json_codec(json::Tag<LedgerState>) {
  // The table is built on the first call and shared afterwards, as in the other codecs here. These
  // words are part of the JSON that the views answer, so changing one changes what readers of that
  // JSON must match.
  static const json::Words<LedgerState> codec("LedgerState", {{"no-brain", LedgerState::NoBrain},
                                                              {"none-recorded-yet", LedgerState::NoneRecordedYet},
                                                              {"recorded", LedgerState::Recorded},
                                                              {"could-not-be-read", LedgerState::CouldNotBeRead}});
  return codec;
}

const json::Record<KitIdentity>& json_codec(json::Tag<KitIdentity>) {
  static const auto codec = json::record<KitIdentity>("KitIdentity")
                                .field("carried", &KitIdentity::carried)
                                .field("own", &KitIdentity::own)
                                .field("ownVersion", &KitIdentity::ownVersion)
                                .field("differing", &KitIdentity::differing)
                                .field("more", &KitIdentity::more);
  return codec;
}

// Serves both directions: it reads the engine's status and writes the health answer. An absent
// state or summary is read as an empty text instead of making the status unreadable.
const json::Record<StatusResult>& json_codec(json::Tag<StatusResult>) {
  static const auto codec = json::record<StatusResult>("StatusResult")
                                .field("state", &StatusResult::state, json::defaulted)
                                .field("summary", &StatusResult::summary, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

// Only `id` is required, and one decision without it makes the whole result unreadable, not just
// that entry. `status` and `state` stay plain strings, so a word unknown here is still read.
const json::Record<Decision>& json_codec(json::Tag<Decision>) {
  static const auto codec = json::record<Decision>("Decision")
                                .field("id", &Decision::id)
                                .field("position", &Decision::position, json::defaulted)
                                .field("why", &Decision::why, json::defaulted)
                                .field("when", &Decision::when, json::defaulted)
                                .field("until", &Decision::until, json::defaulted)
                                .field("by", &Decision::by, json::defaulted)
                                .field("standing", &Decision::standing, json::defaulted)
                                .field("at", &Decision::at, json::defaulted)
                                .field("captured", &Decision::captured, json::defaulted)
                                .field("status", &Decision::status, json::defaulted)
                                .field("supersededBy", &Decision::supersededBy, json::defaulted)
                                .field("retiredBy", &Decision::retiredBy, json::defaulted)
                                .field("state", &Decision::state, json::defaulted)
                                .field("binds", &Decision::binds, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

// Because `decisions` is defaulted, a result object without it is read as an empty list.
const json::Record<DecisionsResult>& json_codec(json::Tag<DecisionsResult>) {
  static const auto codec = json::record<DecisionsResult>("DecisionsResult")
                                .field("decisions", &DecisionsResult::decisions, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

// A reader of this JSON must treat an absent `supersededBy` as no successor; the other fields are
// written even when empty or false.
const json::Record<DecisionEntry>& json_codec(json::Tag<DecisionEntry>) {
  static const auto codec = json::record<DecisionEntry>("DecisionEntry")
                                .field("id", &DecisionEntry::id)
                                .field("position", &DecisionEntry::position)
                                .field("by", &DecisionEntry::by)
                                .field("standing", &DecisionEntry::standing)
                                .field("at", &DecisionEntry::at)
                                .field("why", &DecisionEntry::why)
                                .field("when", &DecisionEntry::when)
                                .field("until", &DecisionEntry::until)
                                .field("captured", &DecisionEntry::captured)
                                .field("binds", &DecisionEntry::binds)
                                .field("proposed", &DecisionEntry::proposed)
                                .field("supersededBy", &DecisionEntry::supersededBy, json::defaulted | json::omit_empty)
                                .field("retired", &DecisionEntry::retired);
  return codec;
}

const json::Record<RepositoryRecord>& json_codec(json::Tag<RepositoryRecord>) {
  static const auto codec = json::record<RepositoryRecord>("RepositoryRecord")
                                .field("hasBrain", &RepositoryRecord::hasBrain)
                                .field("engines", &RepositoryRecord::engines)
                                .field("kit", &RepositoryRecord::kit)
                                .field("health", &RepositoryRecord::health)
                                .field("ledger", &RepositoryRecord::ledger)
                                .field("commitments", &RepositoryRecord::commitments)
                                .field("problems", &RepositoryRecord::problems);
  return codec;
}

bool has_brain_folder(const std::filesystem::path& repository) {
  std::error_code ec;
  // With the error code overload a failed lookup answers false instead of throwing, so a folder
  // that cannot be examined counts as having no brain.
  return std::filesystem::is_directory(repository / ".ai", ec);
}

std::string repository_display_name(const std::filesystem::path& repository) {
  // Trailing slashes are cut first because `filename()` of a path ending in one is empty:
  // "/work/repo//" becomes "/work/repo" and gives "repo". One character is always kept, so "/"
  // stays "/".
  std::string text = repository.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path trimmed(text);
  const std::string name = trimmed.filename().native();
  // Names such as "." or ".." would tell a person nothing, so the path is shown as it was given,
  // before trimming.
  if (name.empty() || name == "." || name == ".." || name == "/") return text::lossy_utf8(repository.native());
  return text::lossy_utf8(name);
}

// `binds` is taken from the caller, not from `d`. `supersededBy` and `retired` keep their
// defaults, so a view that lists replaced decisions has to set them afterwards. `proposed` follows
// `status` and not `state`: a decision with status "proposed" and state "in-force" is still marked
// as proposed.
DecisionEntry to_decision_entry(const Decision& d, bool binds) {
  DecisionEntry e;
  e.id = d.id;
  e.position = d.position;
  e.by = d.by;
  e.standing = d.standing;
  e.at = d.at;
  e.why = d.why;
  e.when = d.when;
  e.until = d.until;
  e.captured = d.captured;
  e.binds = binds;
  e.proposed = d.status == "proposed";
  return e;
}

std::expected<std::vector<Decision>, std::string> read_engine_decisions(const std::string& repository, bool all) {
  const Envelope envelope = run_kit_engine(repository, kit_request::Decisions{all}, [] { return false; });
  auto result = read_engine_result<DecisionsResult>(envelope);
  // Both checks are needed: an engine that could not run may still send a well-formed result, such
  // as an empty list, and accepting it would look like a repository without decisions.
  if (!result || envelope.outcome == EngineOutcome::CouldNotRun) return std::unexpected(kit_envelope_text(envelope));
  return std::move(result->decisions);
}

RepositoryRecord read_decisions_record(const std::string& repository) {
  RepositoryRecord record;
  record.hasBrain = has_brain_folder(repository);
  if (!record.hasBrain) return record;
  const std::filesystem::path ledger = std::filesystem::path(repository) / ".ai" / "DECISIONS-LEDGER.md";
  std::error_code ec;
  const auto status = std::filesystem::status(ledger, ec);
  // A ledger that does not exist is a normal state, not a problem. This has to be tested before
  // `ec`, since a lookup that finds nothing may set `ec` as well and would then be reported as a
  // read failure.
  if (status.type() == std::filesystem::file_type::not_found || ec == std::errc::no_such_file_or_directory) {
    record.ledger = LedgerState::NoneRecordedYet;
    return record;
  }
  if (ec) {
    record.ledger = LedgerState::CouldNotBeRead;
    record.problems.push_back("The decisions record (" + text::lossy_utf8(ledger.native()) +
                              ") could not be read: " + text::os_error_text(ec));
    return record;
  }
  // Failure is assumed before the engine is asked, so both early returns below already carry the
  // right state. Only a complete read changes it to Recorded.
  record.ledger = LedgerState::CouldNotBeRead;
  // When this fails, the decisions are not asked for and no run is logged.
  if (!fill_kit_identity(repository, record)) return record;
  const auto start = std::chrono::steady_clock::now();
  auto decisions = read_engine_decisions(repository, false);
  // Logged before the result is checked, so that failed runs are recorded too, with `ok` false.
  // The time covers the decisions question alone, not the identity step before it.
  append_engine_run("decisions", repository, std::chrono::steady_clock::now() - start, decisions.has_value());
  if (!decisions) {
    record.problems.push_back(repository_display_name(repository) +
                              "'s decisions record could not be read: " + decisions.error());
    return record;
  }
  // The engine's order is kept. If nothing binds, the list stays empty and the ledger still counts
  // as Recorded.
  for (const Decision& d : *decisions)
    if (d.binds) record.commitments.push_back(to_decision_entry(d, true));
  record.ledger = LedgerState::Recorded;
  return record;
}

}  // namespace morvik::ide
