#pragma once
// The engine's one answer per request: the "morvik.brain-engine" envelope, the words of its keys,
// the exit code of each outcome, and its JSON form.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/results.hpp"

namespace morvik::engine {

inline constexpr std::string_view k_contract = "morvik.brain-engine";

// One value per command of the engine, in the contract's order.
enum class EngineOperation {
  BrainStatus,
  BrainDecisions,
  BrainCapture,
  CheckBrain,
  EngineIdentity,
  BrainGrants,
  BrainIntent,
  BrainOpenQuestions,
  BrainPlanState,
  BrainDescribeProject,
  BrainFileSource,
  BrainInit,
  BrainAdopt,
  BrainCheckUpdates,
};
inline constexpr int k_operation_count = 14;

// "BrainStatus", "CheckBrain", …: the operation's name in the envelope and in sentences.
std::string_view operation_name(EngineOperation operation);

enum class EngineOutcome { Clean, Note, Attention, Blocking, CouldNotRun, Unchecked };

std::string_view outcome_word(EngineOutcome outcome);          // "could-not-run"
std::string_view outcome_display_name(EngineOutcome outcome);  // "CouldNotRun"
// 0 clean or note, 2 attention, 1 blocking, 3 could-not-run, 4 unchecked.
int outcome_exit_code(EngineOutcome outcome);
// Clean, note and attention count as passes.
bool outcome_is_pass(EngineOutcome outcome);
// Of two outcomes, the one that comes first in the order blocking, could-not-run, attention,
// unchecked, note, clean; `a` when both are the same.
EngineOutcome lower_ranked_outcome(EngineOutcome a, EngineOutcome b);

enum class FindingSeverity { Note, Attention, Blocking, Coverage };
std::string_view severity_word(FindingSeverity severity);
std::string_view severity_display_name(FindingSeverity severity);

enum class EngineErrorKind {
  Timeout,
  Cancelled,
  EngineUnavailable,
  EngineIncomplete,
  EngineFailed,
  UnparseableOutput,
  InvalidRequest,
  RepositoryNotFound,
  BrainNotFound,
  UnsupportedOperation,
  GuardFailed,
  DependencyUnavailable,
};
std::string_view error_kind_word(EngineErrorKind kind);          // "repository-not-found"
std::string_view error_kind_display_name(EngineErrorKind kind);  // "RepositoryNotFound"

enum class ServedEngine { Native, NodeOracle };
enum class EngineLocation { Repository, Provided, Native };
enum class CheckProfile { Interactive, PreCommit, PrePush, Ci, Release, DeepAudit };
std::string_view served_engine_word(ServedEngine served);
std::string_view engine_location_word(EngineLocation location);
std::string_view check_profile_word(CheckProfile profile);

struct EngineFinding {
  std::string code;
  FindingSeverity severity = FindingSeverity::Note;
  std::string message;
  std::optional<std::string> path;
  std::string source;
  // Where in its file the finding stands, when that helps the person find it ("byte 0xFF on line 5").
  std::optional<std::string> detail;
};

struct EngineError {
  EngineErrorKind kind = EngineErrorKind::EngineFailed;
  std::string message;
  std::optional<std::string> detail;
};

struct BridgeInfo {
  std::string name;
  std::optional<std::string> content_identity;
};

struct EngineInfo {
  ServedEngine served = ServedEngine::Native;
  std::optional<std::string> content_identity;
  std::optional<std::string> declared_version;
  std::optional<std::string> engine_dir;
  EngineLocation location = EngineLocation::Native;
  BridgeInfo bridge;
  std::optional<std::string> rule_set;
  CheckProfile profile = CheckProfile::Interactive;
};

struct RepositoryInfo {
  std::string root;
  std::optional<std::string> head;
  std::optional<bool> dirty;
};

// What an operation's service hands back; answering builds the envelope from it.
struct OperationOutcome {
  std::string summary;
  std::vector<EngineFinding> findings;
  std::optional<EngineError> error;
  std::optional<OperationResult> result;
  EngineOutcome outcome = EngineOutcome::Clean;
};

// An outcome that could not run, with the error's message as the summary (the usual shape of an
// answer that was not given).
OperationOutcome could_not_run(EngineErrorKind kind, std::string message,
                               std::optional<std::string> detail = std::nullopt);

struct Envelope {
  std::string contract{k_contract};
  EngineOperation operation = EngineOperation::BrainStatus;
  EngineOutcome outcome = EngineOutcome::CouldNotRun;
  std::int32_t exit = 3;
  std::string summary;
  EngineInfo engine;
  RepositoryInfo repository;
  std::optional<OperationResult> result;
  std::vector<EngineFinding> findings;
  std::optional<EngineError> error;
  bool authoritative = false;
  std::uint64_t elapsed_ms = 0;
};

// The only way an envelope is made: fixes the contract and the exit code, and gives an answer that
// could not run no result and, when it has none, the error "No trustworthy answer was produced.".
Envelope new_envelope(EngineOperation operation, EngineOutcome outcome, std::string summary, EngineInfo engine,
                      RepositoryInfo repository, std::optional<OperationResult> result,
                      std::vector<EngineFinding> findings, std::optional<EngineError> error, std::uint64_t elapsed_ms);

// Changes an envelope's outcome after the fact, keeping `exit` in step with it.
void set_outcome(Envelope& envelope, EngineOutcome outcome);

// The envelope's whole JSON text (without the final line break), or why it cannot be written.
std::expected<std::string, std::string> envelope_json_text(const Envelope& envelope);

// The one line printed instead of an envelope that cannot be written.
std::string envelope_fallback_line(std::string_view reason);

// Prints the envelope and a line break to `out`, or the fallback line when it cannot be written.
// Returns true when the envelope itself was printed. Errors of `out` are not reported.
bool write_envelope_json(const Envelope& envelope, std::FILE* out = stdout);

}  // namespace morvik::engine
