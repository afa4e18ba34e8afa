#pragma once
// The inputs of the host calls, one record per distinct shape (several kinds share one: pausing and
// resuming everyone, say, both carry a project and who asked). Records are read from an object
// (keys in any order, unknown keys passed over) or, where they have one, from an array of their
// fields in declaration order; the inputs that stand as a kind's own fields take an object only.
// Texts are taken unchanged, moments included: nothing is trimmed or checked for form.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/mv_door/door_parts.hpp"
#include "ide/mv_door/tool_call.hpp"
#include "ide/projects/permission_level.hpp"

namespace morvik::ide::loop_host {

using door::CheckOutcome;
using door::ContractState;
using door::Finding;
using door::Space;

// ---- The person's words, answers and ticks -----------------------------------------------------

enum class FocusMode { plain, orchestrated };

// Where the person is and what they are looking at.
struct PersonFocus {
  FocusMode mode = FocusMode::plain;
  Space space = Space::talk;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> file;
  std::optional<std::string> selection;
  std::optional<std::string> element;
};

// Whom the person's words are for: {"orchestrator": id}, {"projects": [ids]} or "allProjects".
enum class AddresseeKind { orchestrator, projects, all_projects };
using Addressee = json::Kinded<AddresseeKind, std::variant<std::string, std::vector<std::string>>>;

struct PersonMessage {
  Addressee to;
  std::string text;
  std::string reference;
  std::string at;
  std::optional<PersonFocus> focus;
};

// The person's answer to a card: {"option": id}, {"words": text}, or "decideForMe", "later",
// "dismiss".
enum class CardAnswerKind { option, decide_for_me, words, later, dismiss };
using CardAnswer = json::Kinded<CardAnswerKind, std::string>;

struct Answer {
  std::string card;
  CardAnswer answer;
  std::string by;
};

struct AuthorisePlan {
  std::string plan;
  std::string by;
  std::optional<std::string> at;
};

struct TickItem {
  std::string plan;
  std::string item;
  std::string by;
  std::optional<std::string> at;
};

// "whatHappened", "continue", "justCarryOn".
enum class ComingBackChoice { what_happened, continue_on, just_carry_on };

struct ComingBack {
  ComingBackChoice choice = ComingBackChoice::what_happened;
  std::string since;
  std::optional<std::string> note;
};

struct Typing {
  std::string to;
  std::string at;
};

struct Tick {
  std::string now;
};

// ---- Project controls --------------------------------------------------------------------------

struct ProjectBy {  // pauseEveryone, resumeEveryone
  std::string project;
  std::string by;
};

struct SetOrchestrator {
  bool on = false;
};

struct SetAutonomy {
  std::string project;
  PermissionLevel autonomy = PermissionLevel::every_step;
  std::string by;
  std::optional<std::string> at;
};

// "runs", "asksYou", "never".
enum class AskAnswer { runs, asks_you, never };

struct AskSetting {
  std::string kind;
  AskAnswer answer = AskAnswer::runs;
};

struct SetAskList {
  std::string project;
  std::vector<AskSetting> asks;
  std::string by;
};

struct MoneyLimit {
  std::uint64_t minor_units = 0;
  std::string currency;
};

struct SetMonthlyLimit {
  std::string project;
  std::optional<MoneyLimit> limit;  // none: no monthly limit
  std::string by;
};

struct ProjectSwitch {  // setWaking, setAutoRefresh
  std::string project;
  bool on = false;
};

// ---- Loop decisions and machine facts ----------------------------------------------------------

enum class Dial { lightest, balanced, best };

// Who answers the loop's decisions, tagged `kind`.
struct MyPlan {};
struct LocalModel {};
struct OwnKey {
  std::string provider;
};
using Answerer = std::variant<MyPlan, LocalModel, OwnKey>;

struct Advanced {
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

struct SetLoopDecisions {
  std::string project;
  Dial dial = Dial::balanced;
  std::optional<Answerer> answerer;
  Advanced advanced;
  std::string by;
};

struct Machine {
  std::optional<std::uint64_t> ram_total_mb;
  std::optional<std::uint64_t> commit_headroom_mb;
  std::optional<std::uint64_t> free_disk_mb;
  std::optional<std::string> build_slot;
  std::string at;
};

// ---- Hands and received files ------------------------------------------------------------------

struct HandChange {
  std::string project;
  std::vector<std::string> files;
  std::string at;
};

enum class ReceivedFileKind { design, tokens, component, brief, feedback, reference, intent };

struct ReceivedFile {
  std::string path;
  std::optional<ReceivedFileKind> kind;
};

struct ReceivedFiles {
  std::string project;
  std::vector<ReceivedFile> files;
  std::string instructions;
  std::string by;
  std::string at;
};

// ---- Reports of checks, signals, contracts and looks -------------------------------------------

struct ReportedCheck {
  std::string project;
  std::optional<std::string> repository;
  std::optional<std::string> agent;
  std::string check;
  CheckOutcome outcome = CheckOutcome::clean;
  std::vector<Finding> findings;
  std::string at;
};

struct LiveSignal {
  std::string project;
  std::string signal;
  std::uint64_t value = 0;
  std::string at;
  std::optional<std::string> source;
};

struct ContractReport {
  std::string contract;
  ContractState state = ContractState::draft;
  std::string at;
  std::optional<std::string> repository;
};

struct RenderedView {
  std::string page;
  std::string state;
  std::string screenshot;
};

// A look's own fields, and the check it makes, whose keys stand beside them in the same object.
struct ReportedLook {
  std::vector<RenderedView> rendered;
  std::optional<std::string> against;
  std::string looked_by;
  ReportedCheck check;
};

// ---- Talk, sessions and compaction -------------------------------------------------------------

struct TalkSession {
  std::string seat;
  std::string session;
};

struct SeatRef {  // endTalk, routingMenu
  std::string seat;
};

struct SessionResumed {
  std::string old_id;  // `old`
  std::string new_id;  // `new`
  std::string at;
  std::optional<std::uint64_t> since;
};

struct TakeOver {
  std::string project;
  std::string records;
  std::string by;
  std::string at;
};

struct Compact {  // compact, previewCompact
  std::optional<std::string> agent;
  std::optional<std::string> session;
  std::optional<std::uint64_t> target_tokens;
  std::vector<std::string> remove;
  bool confirm_remove = false;
  bool check = false;
  std::optional<std::uint8_t> probes;
};

struct PinSegment {
  std::optional<std::string> agent;
  std::optional<std::string> session;
  std::string segment;
  bool pinned = false;
};

// ---- Intake, explorations and what the orchestrator knows --------------------------------------

struct CorrectWhatIKnow {
  std::string orchestrator;
  std::string words;
  std::string by;
  std::optional<std::string> standing;
};

struct SortRamble {
  std::string text;
  std::optional<std::string> project;
  std::string by;
};

enum class ExplorationChoice { keep, remove };

struct DecideExploration {
  std::string exploration;
  ExplorationChoice choice = ExplorationChoice::keep;
  std::string by;
};

struct RecordExploration {
  std::string project;
  std::string title;
  std::string path;
  std::string at;
};

struct StartIntake {
  std::string project;
  std::string source;
  std::string by;
  std::string at;
};

struct TemplateUsed {
  std::string project;
  std::string template_name;  // `template`
  std::string by;
  std::string at;
};

struct OrchestratorRef {  // orchestratorBrief, whatIKnow
  std::string orchestrator;
};

struct ImportStatements {
  std::string project;
  std::string path;
  std::string by;
  std::string at;
};

// ---- Feature records ---------------------------------------------------------------------------

enum class ReleaseKind { added, fixed, changed };

struct ReleaseWhy {
  std::optional<std::string> item;
  std::optional<std::string> report;
  std::optional<std::string> decision;
};

struct ReleaseEvidence {
  std::string kind;
  std::string file;
  bool verified = false;
  std::string from;
};

struct ShowMe {
  std::string room;
  std::string point;
};

struct Shipped {
  std::string version;
  std::string at;
  std::string commit;
};

struct Credit {
  std::optional<std::string> name;
  bool consented = false;
};

struct ReleaseRecord {
  std::string id;
  ReleaseKind kind = ReleaseKind::added;
  std::string title;
  std::vector<std::string> for_whom;  // `for`
  ReleaseWhy why;
  std::vector<ReleaseEvidence> evidence;
  ShowMe show_me;
  std::vector<std::string> limits;
  Shipped shipped;
  Credit credit;
};

struct SetFeatures {
  std::vector<ReleaseRecord> records;
};

// ---- View requests -----------------------------------------------------------------------------

enum class CardDetailMode { guided, direct };

struct CardDetail {
  std::string card;
  CardDetailMode mode = CardDetailMode::guided;
};

struct ProjectRef {  // plans, buildRoom, teamRoom, changedForYou, explorations, intakeSteps, loopDecisions
  std::string project;
};

struct Briefing {
  std::string since;
};

struct ContextView {
  std::optional<std::string> agent;
  std::optional<std::string> session;
};

struct StageEvents {
  std::string task;
};

// The rail's scope, tagged `scope`: everything, one project, or one space of a project.
struct WholeRail {};
struct RailProject {
  std::string project;
};
struct RailSpace {
  std::string project;
  Space space = Space::talk;
};
using RailScope = std::variant<WholeRail, RailProject, RailSpace>;

// ---- Tool calls through the loop ---------------------------------------------------------------

struct Caller {
  std::string session;
  std::optional<std::string> orchestrator;
  std::optional<std::string> profile;
};

struct CallTool {
  Caller caller;
  door::ToolCall call;
};

// ---- Codecs of the records that other records or kinds hold ------------------------------------

const json::Words<FocusMode>& json_codec(json::Tag<FocusMode>);
const json::Record<PersonFocus>& json_codec(json::Tag<PersonFocus>);
const json::Union<Addressee>& json_codec(json::Tag<Addressee>);
const json::Record<PersonMessage>& json_codec(json::Tag<PersonMessage>);
const json::Union<CardAnswer>& json_codec(json::Tag<CardAnswer>);
const json::Words<ComingBackChoice>& json_codec(json::Tag<ComingBackChoice>);
const json::Record<ComingBack>& json_codec(json::Tag<ComingBack>);
const json::Words<AskAnswer>& json_codec(json::Tag<AskAnswer>);
const json::Record<AskSetting>& json_codec(json::Tag<AskSetting>);
const json::Record<MoneyLimit>& json_codec(json::Tag<MoneyLimit>);
const json::Words<Dial>& json_codec(json::Tag<Dial>);
const json::Union<Answerer>& json_codec(json::Tag<Answerer>);
const json::Record<Advanced>& json_codec(json::Tag<Advanced>);
const json::Record<SetLoopDecisions>& json_codec(json::Tag<SetLoopDecisions>);
const json::Record<Machine>& json_codec(json::Tag<Machine>);
const json::Words<ReceivedFileKind>& json_codec(json::Tag<ReceivedFileKind>);
const json::Record<ReceivedFile>& json_codec(json::Tag<ReceivedFile>);
const json::Record<ReceivedFiles>& json_codec(json::Tag<ReceivedFiles>);
const json::Record<ReportedCheck>& json_codec(json::Tag<ReportedCheck>);
const json::Record<LiveSignal>& json_codec(json::Tag<LiveSignal>);
const json::Record<ContractReport>& json_codec(json::Tag<ContractReport>);
const json::Record<RenderedView>& json_codec(json::Tag<RenderedView>);
const json::Record<ReportedLook>& json_codec(json::Tag<ReportedLook>);
const json::Record<Compact>& json_codec(json::Tag<Compact>);
const json::Words<ExplorationChoice>& json_codec(json::Tag<ExplorationChoice>);
const json::Words<ReleaseKind>& json_codec(json::Tag<ReleaseKind>);
const json::Record<ReleaseWhy>& json_codec(json::Tag<ReleaseWhy>);
const json::Record<ReleaseEvidence>& json_codec(json::Tag<ReleaseEvidence>);
const json::Record<ShowMe>& json_codec(json::Tag<ShowMe>);
const json::Record<Shipped>& json_codec(json::Tag<Shipped>);
const json::Record<Credit>& json_codec(json::Tag<Credit>);
const json::Record<ReleaseRecord>& json_codec(json::Tag<ReleaseRecord>);
const json::Words<CardDetailMode>& json_codec(json::Tag<CardDetailMode>);
const json::Union<RailScope>& json_codec(json::Tag<RailScope>);
const json::Record<Caller>& json_codec(json::Tag<Caller>);

}  // namespace morvik::ide::loop_host
