#pragma once
// What an operation found: one `OperationResult`, a tagged union with one record per kind of
// answer. The records are plain data; `write_operation_result` writes one in the envelope's layout
// and `operation_result_value` turns one into a JSON value for comparing two answers. Both follow
// one description of each record, so they always agree on keys, values and omissions.
//
// Conventions every record keeps: optional texts and records are written `null` when absent, lists
// are written even when empty, and only the keys marked "left out" below are ever omitted.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/write.hpp"
#include "engine/core/base/free_value.hpp"

namespace morvik::engine {

// ---- Shared word lists ----

enum class BrainState { Clean, Attention, Violated, Unchecked };
enum class DecisionState { InForce, Superseded, Proposed, Lapsed, NotBinding, Retired, Retirement };
enum class CheckLevel { Clean, Note, Attention, Blocking };
enum class GuardVerdict { Clean, Note, Attention, Blocking, CouldNotRun };
enum class EnginesState { Same, Differs, Absent };
enum class QuestionStatus { Open, Answered, Withdrawn };

std::string_view brain_state_word(BrainState state);
std::string_view decision_state_word(DecisionState state);
std::string_view check_level_word(CheckLevel level);
std::string_view guard_verdict_word(GuardVerdict verdict);
std::string_view engines_state_word(EnginesState state);
std::string_view question_status_word(QuestionStatus status);

// Why an operation wrote nothing.
struct Refusal {
  std::optional<std::string> code;
  std::string reason;
};

// ---- status ----

struct BrainEntry {
  std::string root;
  BrainState state = BrainState::Unchecked;
  std::string summary;
};

struct PlanItemRef {
  std::string id;
  std::string title;
};

struct Planning {
  std::uint64_t done = 0;
  std::uint64_t in_progress = 0;
  std::uint64_t pending = 0;
  std::optional<PlanItemRef> next_eligible;
};

struct StatusResult {
  BrainState state = BrainState::Unchecked;
  std::string summary;
  std::uint64_t unavailable = 0;
  std::uint64_t certifications_withheld = 0;
  std::uint64_t documents_scanned = 0;
  std::vector<BrainEntry> brains;
  std::optional<Planning> planning;
  FreeValue detail;
};

// ---- decisions ----

// One ledger record. `binds` is not stored: it is written true exactly when `state` is in force.
struct Decision {
  std::string id;
  std::string id_key;
  std::string heading;
  std::string position;
  std::string why;
  std::string when;
  std::string until;
  std::string by;
  std::string standing;
  std::string at;
  bool captured = false;
  std::string status;
  std::string warrant;
  std::vector<std::string> supersedes;
  std::vector<std::string> superseded_by;
  std::vector<std::string> retired_by;
  DecisionState state = DecisionState::NotBinding;
};

struct DecisionCounts {
  std::uint64_t in_force = 0;
  std::uint64_t superseded = 0;
  std::uint64_t proposed = 0;
  std::uint64_t lapsed = 0;
  std::uint64_t not_binding = 0;
  std::uint64_t retired = 0;
  std::uint64_t retirements = 0;
  std::uint64_t total = 0;
};

struct DecisionsResult {
  std::optional<std::string> ledger;
  std::vector<Decision> decisions;
  DecisionCounts counts;
};

// ---- capture ----

struct CaptureResult {
  bool recorded = false;
  std::optional<std::string> id;
  std::optional<std::string> status;
  std::optional<std::string> file;
  std::vector<std::string> refreshed;
  std::vector<std::string> wired;
  bool carried = false;
  std::optional<Refusal> refusal;
  FreeValue detail;
};

// ---- check ----

struct GuardResult {
  std::string guard;
  GuardVerdict verdict = GuardVerdict::CouldNotRun;
  std::optional<std::uint64_t> skipped;
  std::optional<std::uint64_t> coverage_lost;
};

struct CheckResult {
  CheckLevel verdict = CheckLevel::Clean;
  std::vector<GuardResult> guards;
  std::vector<std::string> blocking;
  std::vector<std::string> attention;
  FreeValue detail;
};

// ---- identity ----

struct RepositoryEngines {
  EnginesState state = EnginesState::Absent;
  std::optional<std::string> content_identity;
  std::optional<std::string> declared_version;
  std::vector<std::string> differing;
};

struct IdentityResult {
  RepositoryEngines repository_engines;
};

// ---- grants ----

// `repository` is left out when the scope is the whole project.
struct GrantScope {
  std::string project;
  std::optional<std::string> repository;
  friend bool operator==(const GrantScope&, const GrantScope&) = default;
};

// `constraint` and `asked` are left out when the grant states none.
struct HeldGrant {
  std::string id;
  std::string id_key;
  std::string words;
  std::string class_name;
  GrantScope scope;
  std::optional<std::string> constraint;
  std::optional<std::string> asked;
  std::string by;
  std::string standing;
  std::string at;
  bool interim = true;
  DecisionState state = DecisionState::NotBinding;
  bool held = false;
  bool binds = false;
};

struct GrantCounts {
  std::uint64_t binding = 0;
  std::uint64_t informing = 0;
  std::uint64_t total = 0;
};

struct GrantCovering {
  std::string class_name;
  GrantScope scope;
  bool normative = false;
  bool covered = false;
  std::optional<std::string> by;
  bool binds = false;
  std::optional<std::string> words;
  std::string reason;
};

struct GrantsResult {
  std::optional<std::string> ledger;
  std::vector<HeldGrant> grants;
  GrantCounts counts;
  std::optional<GrantCovering> covering;
};

// ---- intent ----

struct ProjectDescription {
  std::string path;
  std::string name;
  std::string what;
  std::string why;
};

struct DocumentLine {
  std::uint32_t line = 1;
  std::string text;
};

struct IntentDocument {
  std::string path;
  std::string title;
  std::optional<std::string> authority_class;
  std::vector<DocumentLine> lines;
};

struct IntentResult {
  std::optional<std::string> root;
  std::optional<ProjectDescription> project;
  std::vector<IntentDocument> documents;
};

// ---- open questions ----

// Every optional text is left out when absent, and `options` and `blocks` when empty.
struct OpenQuestion {
  std::string id;
  std::string id_key;
  std::string question;
  QuestionStatus status = QuestionStatus::Open;
  std::optional<std::string> class_name;
  std::optional<std::string> suggested;
  std::vector<std::string> options;
  std::optional<std::string> asked_by;
  std::optional<std::string> at;
  std::optional<std::string> answer;
  std::optional<std::string> answered_by;
  std::optional<std::string> settled_by;
  std::vector<std::string> blocks;
};

struct QuestionCounts {
  std::uint64_t open = 0;
  std::uint64_t answered = 0;
  std::uint64_t withdrawn = 0;
  std::uint64_t total = 0;
};

struct OpenQuestionsResult {
  std::optional<std::string> file;
  std::vector<OpenQuestion> questions;
  QuestionCounts counts;
};

// ---- plan state ----

struct PlanStateResult {
  std::optional<std::string> file;
  std::optional<FreeValue> plan;
  std::vector<std::string> cites;
  std::vector<std::string> unresolved;
};

// ---- intent writes ----

struct IntentWriteResult {
  bool written = false;
  std::optional<std::string> file;
  bool replaced = false;
  std::optional<std::string> index;
  bool indexed = false;
  std::optional<Refusal> refusal;
};

// ---- init ----

struct StampFields {
  std::vector<std::string> populated;
  std::vector<std::string> refreshed;
  std::vector<std::string> preserved;
};

struct InitRow {
  std::string target;
  std::string change;
  std::string write_class;
  std::optional<std::string> refusal;
  std::optional<StampFields> stamp_fields;
};

struct InitWiring {
  bool had_package_json = false;
  std::vector<std::string> added;
  std::vector<std::string> present;
  std::vector<std::string> conflicts;
  std::optional<std::string> refused;
};

struct VersionHeld {
  std::vector<std::string> missing;
};

struct InitResult {
  std::string target;
  bool dry_run = false;
  bool new_directory = false;
  bool reinstall = false;
  std::string kit_version;
  std::vector<InitRow> rows;
  InitWiring wiring;
  std::string brain_root;
  bool brain_present = false;
  std::vector<std::string> collisions;
  std::optional<VersionHeld> version_held;
  std::vector<std::string> detected;
  std::string text;
};

// ---- adopt ----

struct SurfacePlan {
  std::string tool;
  std::string label;
  std::string path;
  std::string action;
  bool file_exists = false;
  std::optional<std::string> refused_reason;
};

struct AdoptResult {
  std::string repo_root;
  bool applied = false;
  std::string outcome;
  std::vector<SurfacePlan> entries;
  std::vector<std::string> will_write;
  std::vector<std::string> skipped;
  std::vector<std::string> preserved;
  FreeValue operation;
  std::string text;
};

// ---- check-updates ----

struct CheckUpdatesResult {
  std::string repo_root;
  std::string state;
  bool attempted = false;
  std::optional<std::string> current;
  std::optional<std::string> latest;
  bool behind = false;
  FreeValue verdict;
  std::string text;
};

// ---- the union ----

using OperationResult =
    std::variant<StatusResult, DecisionsResult, CaptureResult, CheckResult, IdentityResult, GrantsResult, IntentResult,
                 OpenQuestionsResult, PlanStateResult, IntentWriteResult, InitResult, AdoptResult, CheckUpdatesResult>;

// The `kind` tag of the result's alternative ("status", "open-questions", "check-updates", …).
std::string_view result_kind(const OperationResult& result);

// The written form of every answer: pretty, doubles in shortest round-trip form with ".0" on whole
// ones, and a text that is not valid UTF-8 refused, since it cannot be written faithfully; the
// caller turns that failure into its fallback answer.
json::Style answer_json_style();

// Writes the result object at the writer's current position (just after the `result` key). A text
// that is not valid UTF-8 is a failure recorded in a writer of `answer_json_style`.
void write_operation_result(json::Writer& writer, const OperationResult& result);

// The result as a JSON value with exactly the keys the written form holds. Fails with the reason
// when a text is not valid UTF-8.
std::expected<nlohmann::json, std::string> operation_result_value(const OperationResult& result);

// Writes a free value: members in ascending byte order of key, whole numbers in plain decimal,
// doubles in the writer's number text, NaN and infinities as null.
// A value JSON cannot hold (binary data) is written null and recorded as the writer's failure.
void write_free_value(json::Writer& writer, const nlohmann::json& value);

}  // namespace morvik::engine
