#pragma once
// The records and words nested in the door tools' inputs: options and wordings of a question, what
// an answer rests on, route choices, reports going one tier up, panel reports, findings, the parts
// of a helper's report, resource shapes, and the targets and questions that two inputs embed in
// their own object. Each is read by its codec (common/json) from a parsed value or from buffered
// content; the two roads differ only where the toolkit says (a long array's text, `{}` beside a
// word, a whole number as a tag, an array as a word's fields). Reading checks shapes and kinds
// only: no field is compared with another, trimmed or looked up.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/agent_vendor.hpp"

namespace morvik::ide::door {

// ---- Words --------------------------------------------------------------------------------------

// The checks' one outcome vocabulary, in its fixed order: "clean", "note", "attention", "blocking",
// "could-not-run", "unchecked".
enum class CheckOutcome { clean, note, attention, blocking, could_not_run, unchecked };
// The parts of a project's record that `read_record` reads: "decisions", "grants", "intent",
// "openQuestions", "plan", "queue", "reality", "features".
enum class RecordPart { decisions, grants, intent, open_questions, plan, queue, reality, features };
// How far a contract between repositories has come: "draft", "acknowledged", "stub", "served".
enum class ContractState { draft, acknowledged, stub, served };
// Where a helper stands in its report: "working", "waiting", "blocked", "done", "stopped".
enum class HelperState { working, waiting, blocked, done, stopped };
// A project's four spaces: "talk", "design", "build", "code".
enum class Space { talk, design, build, code };
// What a suggestion rests on, in the order the loop weighs them: "personStatement", "decision",
// "grant", "intentDocument", "corpus", "measurement".
enum class BasisKind { person_statement, decision, grant, intent_document, corpus, measurement };

// ---- A question's wording, options and grounds -------------------------------------------------

struct CardOption {
  std::string id;
  std::string label;
  std::optional<std::string> consequence;
};

struct GuidedWording {
  std::string line;
  std::string means;  // empty when left out
};

struct DirectWording {
  std::string line;
};

struct Basis {
  BasisKind kind = BasisKind::person_statement;
  std::string reference;
  std::string words;
};

// What settles a question, tagged `answeredBy`: the person, or a measurement of something.
struct ThePerson {};
struct Measurement {
  std::string of;
};
using Evidence = std::variant<ThePerson, Measurement>;

// A message sent as the person's own answer to a helper's choice.
struct OnBehalf {
  std::string choice_class;  // `class`
  std::vector<std::string> terms;
  std::string answer;
};

// ---- Routes and reports going up ---------------------------------------------------------------

// Who a task is for, tagged `kind`.
struct TheLoopChooses {};
struct RouteToOrchestrator {
  std::string seat;
};
struct RouteToHelper {
  std::string agent;
};
struct RouteToNewHelper {
  std::string role;
  std::optional<std::string> repository;
};
using RouteChoice = std::variant<TheLoopChooses, RouteToOrchestrator, RouteToHelper, RouteToNewHelper>;

// A report going one tier up, tagged `kind`; kinds of the same fields share a record.
enum class UpReportKind {
  decision,
  release_ready,
  block,
  finished,
  stopped,
  machine_problem,
  milestone,
  done,
  question
};
struct UpDecision {
  std::string question;
  std::string recommendation;
};
struct UpEvidence {  // releaseReady, finished, done
  std::string evidence;
};
struct UpProposal {  // block, machineProblem
  std::string what;
  std::string proposed;
};
struct UpStopped {
  std::string why;
};
struct UpMilestone {
  std::string what;
  std::string evidence;
};
struct UpQuestion {
  std::string question;
  std::string proposed;
};
struct UpReport {
  UpReportKind kind = UpReportKind::decision;
  std::variant<UpDecision, UpEvidence, UpProposal, UpStopped, UpMilestone, UpQuestion> payload;
};

// ---- Panel reports -----------------------------------------------------------------------------

// What a panel judged, tagged `artefact`: a screenshot or a file by its path, a page by its address.
enum class ArtefactKind { screenshot, url, file };
struct ArtefactPath {
  std::string path;
};
struct ArtefactAddress {
  std::string address;
};
struct PanelArtefact {
  ArtefactKind kind = ArtefactKind::screenshot;
  std::variant<ArtefactPath, ArtefactAddress> payload;
};

struct PanelSource {
  std::string address;
  std::string read;
};

// What one lens said, tagged `said` beside the entry's `persona`.
struct LensFinding {
  std::string finding;
  std::string rests_on;
  std::vector<PanelSource> sources;
};
struct NothingDistinct {};
using PanelSaid = std::variant<LensFinding, NothingDistinct>;

struct PanelEntry {
  std::string persona;
  PanelSaid said;
};

struct PanelConflict {
  std::vector<std::string> lenses;
  std::optional<std::string> winner;
  std::optional<std::string> why;
};

struct PanelChange {
  std::string change;
  std::string why;
  std::vector<std::string> from;
  std::optional<PanelConflict> conflict;
};

struct PanelReport {
  std::optional<PanelArtefact> artefact;
  std::vector<PanelEntry> entries;
  std::vector<PanelChange> synthesis;  // in ranked order
};

// ---- Findings ----------------------------------------------------------------------------------

// One result of a check or a review.
struct Finding {
  std::string id;
  std::string code;
  CheckOutcome outcome = CheckOutcome::clean;
  std::optional<std::string> path;
  std::string summary;
  std::vector<std::string> evidence;
};

// ---- A helper's report -------------------------------------------------------------------------

// A fact that is known, {"known": value}, or unknown with the reason, {"unknown": why}.
enum class Knowledge { known, unknown };
template <class T>
using KnownOrWhy =
    json::Kinded<Knowledge,
                 std::conditional_t<std::is_same_v<T, std::string>, std::string, std::variant<T, std::string>>>;

struct ReportTask {
  std::string title;
  bool read_only = false;
};

// How the helper's tests stand: {"ran": {...}}, {"nothingToTest": {...}} or {"unknown": {...}}.
struct TestsRan {
  std::uint32_t passed = 0;
  std::uint32_t failed = 0;
  std::uint32_t skipped = 0;
  std::string command;
};
struct NothingToTest {
  std::string reason;
};
struct TestsUnknown {
  std::string why;
};
using Tests = std::variant<TestsRan, NothingToTest, TestsUnknown>;

// Another worktree or branch the helper acts on.
struct Also {
  std::optional<std::string> worktree;
  std::string branch;
  std::optional<std::string> commit;
};

// One thing produced outside git: {"folder": path}, {"file": path} or {"findings": title}.
enum class OutputKind { folder, file, findings };
using ReportOutput = json::Kinded<OutputKind, std::string>;

struct Blocking {
  std::string question;
  bool persons_call = false;
  std::string proposed;
};

// ---- Resources ---------------------------------------------------------------------------------

// What a resource hold covers; nothing is required.
struct ResourceShape {
  std::string what;
  std::optional<std::uint64_t> units;
  std::optional<std::string> unit;
  std::optional<bool> warm;  // none says nothing either way
  std::optional<std::string> expected;
  std::optional<std::uint64_t> minutes;
};

// How a resource was seen to be free.
struct Quiet {
  std::string since;
  std::string method;
  std::optional<std::uint64_t> seconds;
};

// ---- Embedded in their input's object ----------------------------------------------------------

// Where `move_agent` moves the work, tagged `to` beside the input's own keys.
struct MoveToAgent {
  std::string profile;
};
struct MoveToVendor {
  AgentVendor vendor = AgentVendor::claude;
};
struct MoveToAccount {
  std::string account;
};
struct MoveToRepository {
  std::string repository;
};
struct MoveToSpace {
  Space space = Space::talk;
};
using MoveTarget = std::variant<MoveToAgent, MoveToVendor, MoveToAccount, MoveToRepository, MoveToSpace>;

// What `query_state` asks, tagged `question` beside the input's own keys.
struct GovernsFile {
  std::string path;
};
struct Stale {};
struct ChangedSince {
  std::string since;
};
struct WouldFail {
  std::vector<std::string> paths;
};
struct Downstream {
  std::string of;
};
struct DependsOn {
  std::string component;
};
using StateQuestion = std::variant<GovernsFile, Stale, ChangedSince, WouldFail, Downstream, DependsOn>;

// ---- Codecs ------------------------------------------------------------------------------------

const json::Words<CheckOutcome>& json_codec(json::Tag<CheckOutcome>);
const json::Words<RecordPart>& json_codec(json::Tag<RecordPart>);
const json::Words<ContractState>& json_codec(json::Tag<ContractState>);
const json::Words<HelperState>& json_codec(json::Tag<HelperState>);
const json::Words<Space>& json_codec(json::Tag<Space>);
const json::Words<BasisKind>& json_codec(json::Tag<BasisKind>);

const json::Record<CardOption>& json_codec(json::Tag<CardOption>);
const json::Record<GuidedWording>& json_codec(json::Tag<GuidedWording>);
const json::Record<DirectWording>& json_codec(json::Tag<DirectWording>);
const json::Record<Basis>& json_codec(json::Tag<Basis>);
const json::Union<Evidence>& json_codec(json::Tag<Evidence>);
const json::Record<OnBehalf>& json_codec(json::Tag<OnBehalf>);
const json::Union<RouteChoice>& json_codec(json::Tag<RouteChoice>);
const json::Union<UpReport>& json_codec(json::Tag<UpReport>);
const json::Union<PanelArtefact>& json_codec(json::Tag<PanelArtefact>);
const json::Record<PanelSource>& json_codec(json::Tag<PanelSource>);
const json::Union<PanelSaid>& json_codec(json::Tag<PanelSaid>);
const json::Record<PanelEntry>& json_codec(json::Tag<PanelEntry>);
const json::Record<PanelConflict>& json_codec(json::Tag<PanelConflict>);
const json::Record<PanelChange>& json_codec(json::Tag<PanelChange>);
const json::Record<PanelReport>& json_codec(json::Tag<PanelReport>);
const json::Record<Finding>& json_codec(json::Tag<Finding>);
const json::Union<KnownOrWhy<ReportTask>>& json_codec(json::Tag<KnownOrWhy<ReportTask>>);
const json::Union<KnownOrWhy<std::string>>& json_codec(json::Tag<KnownOrWhy<std::string>>);
const json::Union<KnownOrWhy<bool>>& json_codec(json::Tag<KnownOrWhy<bool>>);
const json::Record<ReportTask>& json_codec(json::Tag<ReportTask>);
const json::Union<Tests>& json_codec(json::Tag<Tests>);
const json::Record<Also>& json_codec(json::Tag<Also>);
const json::Union<ReportOutput>& json_codec(json::Tag<ReportOutput>);
const json::Record<Blocking>& json_codec(json::Tag<Blocking>);
const json::Record<ResourceShape>& json_codec(json::Tag<ResourceShape>);
const json::Record<Quiet>& json_codec(json::Tag<Quiet>);
const json::Union<MoveTarget>& json_codec(json::Tag<MoveTarget>);
const json::Union<StateQuestion>& json_codec(json::Tag<StateQuestion>);

}  // namespace morvik::ide::door
