/*
 * Answers the record views by running the kit engine and turning its decisions into a
 * RepositoryRecord. History and margin share one path: prepare fills in the brain folder and kit
 * identity, the engine's decisions are read, and a filter picks what goes into `commitments`.
 * Their failures travel inside the record as a ledger state and a problem, while health gives its
 * failure as an error. The commands registered at the end are thin wrappers, marked as blocking
 * work.
 */
#include "ide/records/record_views.hpp"

#include <chrono>

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/kit_cli/engine_runner.hpp"
#include "ide/records/engine_runs_log.hpp"
#include "ide/records/kit_identity.hpp"
#include "ide/records/record_capture.hpp"
#include "ide/records/records_reach.hpp"

namespace morvik::ide {
namespace {

// A view's record up to its own question: the brain folder and the kit identity. False when the
// view must answer the record as it stands.
bool prepare(const std::string& repository, RepositoryRecord& record) {
  // Set before the identity is filled, so a record answered early still tells whether there is a
  // brain folder.
  record.hasBrain = has_brain_folder(repository);
  return fill_kit_identity(repository, record);
}

// Keeps the state and its explanation together, so a ledger marked unreadable here also carries a
// sentence saying why.
void could_not_be_read(RepositoryRecord& record, std::string problem) {
  record.ledger = LedgerState::CouldNotBeRead;
  record.problems.push_back(std::move(problem));
}

struct ViewPathArgs {
  std::string path;
};
const json::Record<ViewPathArgs>& json_codec(json::Tag<ViewPathArgs>) {
  // Built on the first call and kept for the life of the program, which is what allows returning a
  // reference.
  static const auto codec = json::record<ViewPathArgs>("PathArgs").field("path", &ViewPathArgs::path);
  return codec;
}

struct CaptureArgs {
  std::string path;
  Capture capture;
};
const json::Record<CaptureArgs>& json_codec(json::Tag<CaptureArgs>) {
  static const auto codec = json::record<CaptureArgs>("CaptureArgs")
                                .field("path", &CaptureArgs::path)
                                .field("capture", &CaptureArgs::capture);
  return codec;
}

constexpr std::string_view k_views_unavailable = "the program's state is unavailable";

}  // namespace

// Gives only decisions that were superseded or retired; the others belong to the margin view.
RepositoryRecord record_history(const std::string& repository) {
  RepositoryRecord record;
  if (!prepare(repository, record)) return record;
  auto decisions = read_engine_decisions(repository, true);
  if (!decisions) {
    could_not_be_read(
        record, repository_display_name(repository) + "'s decisions' history could not be read: " + decisions.error());
    return record;
  }
  for (const Decision& d : *decisions) {
    const bool retired = d.state == "retired";
    if (d.supersededBy.empty() && !retired) continue;
    DecisionEntry entry = to_decision_entry(d, false);
    entry.retired = retired;
    // For a retired decision the last entry of `retiredBy` wins over `supersededBy`: retired by
    // D-004 then D-009, and superseded by D-003, it shows D-009. A retired decision with both
    // lists empty keeps what to_decision_entry gave it.
    if (retired && !d.retiredBy.empty())
      entry.supersededBy = d.retiredBy.back();
    else if (!d.supersededBy.empty())
      entry.supersededBy = d.supersededBy.back();
    record.commitments.push_back(std::move(entry));
  }
  record.ledger = LedgerState::Recorded;
  return record;
}

RepositoryRecord record_margin(const std::string& repository) {
  RepositoryRecord record;
  if (!prepare(repository, record)) return record;
  const auto start = std::chrono::steady_clock::now();
  auto decisions = read_engine_decisions(repository, true);
  // Logged before the result is examined, so failed runs are recorded with their duration too.
  append_engine_run("margin", repository, std::chrono::steady_clock::now() - start, decisions.has_value());
  if (!decisions) {
    could_not_be_read(
        record, repository_display_name(repository) + "'s decisions record could not be read: " + decisions.error());
    return record;
  }
  // Two passes put the binding decisions ahead of the rest while each group keeps the engine's
  // order. The second takes only locked or proposed ones that are neither retired nor superseded,
  // and its `!d.binds` keeps a decision from being listed twice.
  for (const Decision& d : *decisions)
    if (d.binds) record.commitments.push_back(to_decision_entry(d, true));
  for (const Decision& d : *decisions)
    if (!d.binds && d.state != "retired" && d.state != "superseded" && (d.status == "locked" || d.status == "proposed"))
      record.commitments.push_back(to_decision_entry(d, false));
  record.ledger = LedgerState::Recorded;
  return record;
}

// The brain folder and the engine are checked before the clock starts, so those two refusals leave
// no entry in the run log.
std::expected<StatusResult, std::string> record_health(const std::string& repository) {
  if (!has_brain_folder(repository)) return std::unexpected(std::string("This repository has no Morvik brain."));
  if (!find_kit_engine()) return std::unexpected(engine_missing_problem());
  const auto start = std::chrono::steady_clock::now();
  const Envelope envelope = run_kit_engine(repository, kit_request::Status{}, [] { return false; });
  auto status = read_engine_result<StatusResult>(envelope);
  // A result read from an engine that could not run is thrown away, so the log entry and the
  // answer agree that the run failed.
  if (envelope.outcome == EngineOutcome::CouldNotRun) status.reset();
  append_engine_run("health", repository, std::chrono::steady_clock::now() - start, status.has_value());
  if (!status)
    return std::unexpected("brain:status could not be read in " + repository_display_name(repository) + ": " +
                           kit_envelope_text(envelope));
  return std::move(*status);
}

void register_records_commands(CommandRegistry& commands) {
  commands.add("record_read",
               [](const ViewPathArgs& a, CommandContext&) -> std::expected<RepositoryRecord, std::string> {
                 return read_decisions_record(a.path);
               },
               {.work = Work::blocking});
  commands.add("record_history",
               [](const ViewPathArgs& a, CommandContext&) -> std::expected<RepositoryRecord, std::string> {
                 // The handler itself returns no error: a ledger that could not be read still
                 // arrives as a record, and the caller must look at its `ledger` and `problems`.
                 return record_history(a.path);
               },
               {.work = Work::blocking});
  commands.add("record_margin",
               [](const ViewPathArgs& a, CommandContext&) -> std::expected<RepositoryRecord, std::string> {
                 return record_margin(a.path);
               },
               {.work = Work::blocking});
  commands.add("record_health",
               [](const ViewPathArgs& a, CommandContext&) -> std::expected<StatusResult, std::string> {
                 return record_health(a.path);
               },
               {.work = Work::blocking});
  commands.add("record_capture",
               [](const CaptureArgs& a, CommandContext& ctx) -> std::expected<RecordWrite, std::string> {
                 auto reach = ctx.state<RecordsReach>();
                 // Capturing needs the shared state that the reading views do without, so it is
                 // refused here before anything is written.
                 if (!reach) return std::unexpected(std::string(k_views_unavailable));
                 return record_capture(*reach, a.path, a.capture);
               },
               {.work = Work::blocking});
}

}  // namespace morvik::ide
