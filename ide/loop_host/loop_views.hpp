/*
 * Defines the loop's views as plain aggregates without behaviour, which are filled by member and
 * handed over by value inside a loop answer. Small records come first and the larger views are
 * built from them. The top part describes a few host-call input types that the views reuse, so
 * that they can be output as well as read. Absent values are optionals, and alternatives are
 * variants whose first member is the default, so an unset variant already claims something. The
 * declarations header is included at the very end, where the types above are complete.
 */
#pragma once
// The orchestrator loop's views: its cards, plans, command centre, rooms, maps, menus, decisions,
// context and compaction views, and what it knows, briefs, changed, took over and staged; and the
// records of who holds, waits for and uses the machine's resources. The loop fills every value;
// this program writes them. Each record is declared once (ide/mv_door/view.hpp) for its JSON and
// its diagnostic rendering. Identifiers are held as texts and declared as identifiers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ide/loop_host/host_call_inputs.hpp"
#include "ide/mv_door/loop_values.hpp"

namespace morvik::ide::loop_host {

// The words follow the order of Dial's enumerators, so `balanced`, with value 1, lines up with the
// second word; change both together. The array is static, so the returned span stays valid after
// the call.
inline std::span<const std::string_view> view_words(view::Tag<Dial>) {
  static constexpr std::string_view w[] = {"lightest", "balanced", "best"};
  return w;
}
// Stands in loop_host, the namespace of the alternatives, where argument-dependent lookup can find
// it. The tag is written beside the alternative's own fields, as in
// {"kind":"ownKey","provider":"k"}.
constexpr view::Form view_form(view::Tag<Answerer>) { return view::tagged("kind"); }
template <class V>
void describe(V& v, const MyPlan&) {
  // Has no fields, so the tag is all there is to output.
  v.variant("myPlan");
}
template <class V>
void describe(V& v, const LocalModel&) {
  v.variant("localModel");
}
template <class V>
void describe(V& v, const OwnKey& x) {
  v.variant("ownKey");
  v.field("provider", x.provider);
}
template <class V>
void describe(V& v, const Advanced& x) {
  v.record("Advanced");
  // Both fields are optional and render as None when unset.
  v.field("model", x.model);
  v.field("effort", x.effort);
}

}  // namespace morvik::ide::loop_host

namespace morvik::ide::loop_views {

using door::Basis;
using door::CaptureReceipt;
using door::CardOption;
using door::CheckOutcome;
using door::ContractState;
using door::DirectWording;
using door::EngineIdentity;
using door::GuidedWording;
using door::RouteChoice;
using door::Space;
using door::TokenCount;
using door::TokenEstimate;
using door::Voice;

// ---- Resources and memory -------------------------------------------------------------------------

struct ResourceShapeView {
  std::string what;  // left out when empty
  std::optional<std::uint64_t> units;
  std::optional<std::string> unit;
  // An optional flag has three readings: unset is not the same as false.
  std::optional<bool> warm;
  std::optional<std::string> expected;
  std::optional<std::uint64_t> minutes;
};

// A resource in someone's hands, with the holder's moment of taking it kept as text and the
// elapsed minutes as a separate signed number; nothing here keeps the two in step.
struct ResourceHolding {
  std::string resource;
  std::string holder;
  std::string since;
  std::optional<std::int64_t> minutes;
  bool stale = false;
  std::optional<ResourceShapeView> shape;
  std::string line;
};

// One party waiting for a resource (the loop's record, not the board's).
struct WaitingOn {
  std::string who;
  std::string resource;
  std::string since;
  std::optional<std::string> holder;
  std::string line;
};

// Memory use in megabytes, with the number of sessions beside it.
struct MemoryLine {
  std::string agent;
  std::string orchestrator;
  std::uint64_t sessions = 0;
  std::uint64_t mb = 0;
};

// ---- Cards ------------------------------------------------------------------------------------------

enum class CardKind {
  stopped,
  money,
  publish,
  choice,
  question,
  landing,
  capture,
  plan,
  proposal,
  overlap,
  brake,
  limit,
  change,
  exploration
};
// The two parts a seat can ask from; `loop` matches the half that SeatRow describes.
enum class AskedPart { talk, loop };
enum class DetailSource { record, asker };

// All four parts are optional and independent: an agent can be given without a project, and an
// empty value is valid.
struct Whereabouts {
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<Space> space;
  std::optional<std::string> agent;
};

struct AskedBy {
  std::string seat;
  AskedPart part = AskedPart::talk;
};

// A card as the person sees it. A card built with few fields is a question with no options and no
// suggestion, and `decide_for_me` stays false until set.
struct Card {
  std::string id;
  CardKind kind = CardKind::question;
  Voice who;
  Whereabouts whereabouts;
  std::string title;
  std::string body;
  // The guided and the direct wording are separate optionals, so a card may carry both, one or
  // neither beside its plain body.
  std::optional<GuidedWording> guided;
  std::optional<DirectWording> direct;
  // Says that there is more to show; the detail itself travels apart, as a CardDetail that names
  // the card.
  bool has_detail = false;
  std::vector<CardOption> options;
  std::optional<std::string> suggested;
  std::vector<Basis> suggested_basis;
  bool decide_for_me = false;
  std::optional<std::string> for_agent;
  std::vector<std::string> blocks;
  std::optional<std::string> cost;
  std::string raised_at;
  std::optional<AskedBy> asked_by;
};

struct OptionMeans {
  std::string id;
  std::string means;
};

// The answer to a request for a card's detail. The request has the same type name in loop_host but
// holds a card and a mode, so qualify the name where both are visible.
struct CardDetail {
  std::string card;
  DetailSource from = DetailSource::record;
  std::string why;
  std::vector<Basis> rests;
  std::vector<OptionMeans> options;
  std::string line;
};

struct ReceivedChange {
  std::string item;
  std::string changed;
  std::vector<Basis> basis;
};

struct ReceivedRefusal {
  std::string path;
  std::string reason;
};

// Changes and refusals stand side by side, so one delivery can be partly taken: with three files,
// two may lead to changes while the third is listed in `refused` with its reason.
struct ReceivedOutcome {
  std::vector<ReceivedChange> changes;
  std::vector<ReceivedRefusal> refused;
  std::vector<std::string> next;
  std::vector<Card> cards;
};

// ---- Plans ------------------------------------------------------------------------------------------

struct Authorisation {
  std::string by;
  std::string at;
  std::optional<std::string> grant;
};

struct Cost {
  std::uint32_t agents = 0;
  std::string estimate;
};
// Wraps the cost whole, so it renders as Known(Cost { … }) and not as loose fields.
struct CostKnown {
  Cost cost;
};
// Carries the reason in place of figures, so that an unknown cost is not mistaken for zero agents.
struct CostUnknown {
  std::string why;
};
using CostEstimate = std::variant<CostKnown, CostUnknown>;

// Where a plan item stands; its tag and fields stand among the item's own members.
struct ItemWaiting {};
struct ItemReady {};
struct ItemUnderway {};
struct ItemNeedsYou {
  std::string card;
};
struct ItemLanded {};
struct ItemAligned {};
struct ItemBlocked {
  std::string reason;
};
// Both the state needed and the present one are kept. `now` is optional because a missing state
// differs from `draft`, the default of `needs`.
struct ItemWaitsOnContract {
  std::string contract;
  ContractState needs = ContractState::draft;
  std::optional<ContractState> now;
};
using ItemState = std::variant<ItemWaiting, ItemReady, ItemUnderway, ItemNeedsYou, ItemLanded, ItemAligned, ItemBlocked,
                               ItemWaitsOnContract>;

enum class ObligationKind { test, look_check, guard, knowledge, closure, closure_question };

// The first alternative, so a new obligation is open until evidence or a reason to contest it is
// set.
struct ObligationOpen {};
struct ObligationDischarged {
  std::string evidence;
};
struct ObligationContested {
  std::string reason;
};
using ObligationState = std::variant<ObligationOpen, ObligationDischarged, ObligationContested>;

// One duty with its own state. The same type serves a plan item's three lists and the plan's
// closure questions.
struct Obligation {
  std::string id;
  ObligationKind kind = ObligationKind::test;
  std::string text;
  ObligationState state;
};

// One step of a plan. The obligations are split by purpose into three lists, while `test` is a
// text of its own and not an obligation.
struct PlanItem {
  std::string id;
  std::string title;
  std::string why;
  std::uint32_t order = 0;
  std::vector<std::string> depends_on;
  std::vector<std::string> derives_from;
  std::optional<std::string> repository;
  std::optional<std::string> agent;
  // Unset, this is CostKnown with 0 agents and an empty estimate; an item whose cost is not known
  // must be given CostUnknown explicitly.
  CostEstimate cost;
  std::string test;
  std::vector<Obligation> implementation;
  std::vector<Obligation> knowledge;
  std::vector<Obligation> closure;
  // In JSON the state's fields join the item's own, so a field added to an alternative must not
  // share a name with a member here: `reason` and `card` are free, `why` is taken.
  ItemState state;
  std::optional<std::string> queue_item;
};

// In JSON an empty `items` and a false `closed` are still written, while a missing authorisation
// and the other empty lists leave no key.
struct Plan {
  std::string id;
  std::string project;
  std::string title;
  std::optional<Authorisation> authorised;
  std::vector<std::string> derives_from;
  std::vector<std::string> capabilities_altered;
  std::vector<std::string> knowledge_affected;
  std::vector<PlanItem> items;
  std::vector<Obligation> closure_questions;
  bool closed = false;
};

// ---- Command centre and agents ----------------------------------------------------------------------

enum class OrchestratorStatus { running, waiting_on_you, resting, off };
enum class CellLevel { main, project, repository };
enum class AgentStatus { starting, working, needs_you, finished, landed, stopped, held };
enum class AgentPlace { own_worktree, shared_worktree, checkout, folder };

// A seat's place: how far its scope reaches and the space it works in.
struct Cell {
  CellLevel level = CellLevel::main;
  Space space = Space::talk;
};

struct OrchestratorView {
  std::string id;
  Cell cell;
  Voice voice;
  OrchestratorStatus status = OrchestratorStatus::running;
  std::optional<std::string> project;
};

// One agent at work, with its project, place and state.
struct AgentCard {
  std::string id;
  std::string profile;
  Voice voice;
  std::string project;
  std::optional<std::string> repository;
  AgentVendor vendor = AgentVendor::claude;
  std::optional<std::string> account;
  AgentStatus status = AgentStatus::starting;
  std::string doing_now;
  std::optional<std::string> plan_item;
  AgentPlace place = AgentPlace::own_worktree;
  std::optional<std::string> branch;
  std::string started_by;
  // Counted in seconds, unlike the minutes used for holdings and undelivered messages.
  std::uint64_t running_seconds = 0;
};

struct ProjectSummary {
  std::string project;
  OrchestratorView orchestrator;
  std::vector<AgentCard> agents;
  std::vector<std::string> plans_awaiting;
  // Just a number; the cards themselves are in the command centre's own list.
  std::uint32_t cards_waiting = 0;
  bool paused = false;
};

// Messages held back for one recipient.
struct NotDelivered {
  std::string to;
  std::uint64_t held = 0;
  std::string oldest;
  // Signed, so a negative age can be held and shown.
  std::int64_t minutes = 0;
  bool no_route = false;
  std::string line;
};

struct LoopHalf {
  bool running = false;
  std::uint32_t helpers = 0;
  std::uint32_t waiting = 0;
};

// One row per seat, holding its talk session, if there is one, and its loop half. The half is not
// optional: a seat whose loop is off shows running false and zero counts.
struct SeatRow {
  std::string seat;
  std::optional<std::string> talk;
  LoopHalf loop_half;
};

// The whole overview in one answer. The lists are independent of one another, and an unset
// `free_disk_mb` means no figure, not a full disk.
struct CommandCentre {
  OrchestratorView main;
  std::vector<ProjectSummary> projects;
  std::vector<Card> cards;
  std::vector<WaitingOn> waiting;
  std::vector<NotDelivered> undelivered;
  std::vector<ResourceHolding> holdings;
  std::vector<MemoryLine> memory;
  std::optional<std::uint64_t> free_disk_mb;
  std::vector<SeatRow> seats;
};

// ---- Rooms, maps, menus and decisions ---------------------------------------------------------------

struct CapabilityProgress {
  std::string capability;
  std::uint32_t items = 0;
  std::uint32_t aligned = 0;
  std::uint32_t landed = 0;
  std::uint32_t underway = 0;
  std::uint32_t blocked = 0;
  std::uint32_t needs_you = 0;
  std::uint32_t closure_open = 0;
};

struct SystemMapNode {
  std::string id;
  std::string label;
  std::string kind;
};
// Joins two nodes by text; nothing in the type ensures that a node with such an id is in the map.
struct SystemMapEdge {
  std::string from;
  std::string to;
  std::string kind;
};
struct SystemMap {
  std::vector<SystemMapNode> nodes;
  std::vector<SystemMapEdge> edges;
};

struct BrainActivity {
  std::string at;
  std::string what;
  // Optional because not all activity is a check with a result.
  std::optional<CheckOutcome> outcome;
  std::optional<EngineIdentity> engine;
};

struct BuildRoom {
  std::string project;
  std::vector<CapabilityProgress> capabilities;
  SystemMap map;
  std::vector<BrainActivity> brain;
  std::vector<AgentCard> agents;
  std::vector<WaitingOn> waiting;
};

struct MailboxLine {
  std::uint64_t seq = 0;
  std::string at;
  std::string from;
  std::string to;
  std::string text;
  std::optional<std::string> pointer;
};

struct TeamRoom {
  std::string project;
  // A text here, where ProjectSummary has a flag: present means paused, absent means not.
  std::optional<std::string> paused;
  std::vector<MailboxLine> lines;
};

enum class MapNodeKind { project, talk, loop, helper };
enum class MapNodeState { working, waiting, stalled, needs_you, stopped, idle };
enum class MapEdgeKind { started, report, digest, task, message };

// A node of the live map. Its kind and state come from fixed sets, unlike the system map's nodes,
// whose kind is free text; the default state is `idle`.
struct MapNode {
  std::string id;
  MapNodeKind kind = MapNodeKind::project;
  std::string label;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> seat;
  std::optional<std::string> role;
  MapNodeState state = MapNodeState::idle;
  std::optional<std::string> line;
  std::optional<std::string> session;
  std::optional<std::uint64_t> memory_mb;
  std::vector<std::string> holds;
};

struct MapEdge {
  std::string from;
  std::string to;
  MapEdgeKind kind = MapEdgeKind::message;
  std::uint32_t recent = 0;
  // Unset when there is no last moment to give, which a count of 0 in `recent` alone would not
  // tell.
  std::optional<std::string> last_at;
};

struct LiveMap {
  std::string at;
  std::vector<MapNode> nodes;
  std::vector<MapEdge> edges;
  std::uint32_t window_minutes = 0;
  std::optional<std::string> build_slot;
  std::optional<std::uint64_t> free_disk_mb;
};

// A choice in the routing menu: the label to show and the route it stands for, which is itself a
// variant.
struct MenuEntry {
  std::string label;
  RouteChoice route;
  std::optional<std::string> node;
};

struct RoutingMenu {
  std::string seat;
  std::vector<MenuEntry> entries;
};

struct PriceKnown {
  std::string price;
};
// Gives the reason why there is no price. PriceKnown is the default, so a price left unset reads
// as known but empty.
struct PriceUnknown {
  std::string why;
};
using Price = std::variant<PriceKnown, PriceUnknown>;

struct ModelChoice {
  std::string model;
  std::string label;
  Price price;
  bool included = false;
};

// The settings in force, in the same types the person's change to them uses, plus the models and
// limits to show beside them.
struct LoopDecisions {
  std::string project;
  loop_host::Dial dial = loop_host::Dial::balanced;
  // Unset differs from MyPlan: a bare Answerer would already say MyPlan, its first alternative.
  std::optional<loop_host::Answerer> answerer;
  loop_host::Advanced advanced;
  std::vector<ModelChoice> models;
  std::vector<std::string> limits;
};

// ---- Context, refresh and compaction ----------------------------------------------------------------

struct Segment {
  std::string id;
  std::string from;
  std::string to;
  std::string summary;
  TokenCount size_tokens;
  std::vector<std::string> touched;
  std::uint32_t intent_items = 0;
  bool pinned = false;
  // An estimate of what would remain, apart from `size_tokens`, which is the segment's present
  // size.
  std::optional<TokenEstimate> kept_tokens;
  std::vector<std::string> uncaptured_decisions;
  bool includes_brief = false;
};

// How full a context window is; tagged `state`.
struct FillRoom {
  std::uint64_t used = 0;
  std::uint64_t window = 0;
};
// Has the same fields as FillRoom and FillDue; the type alone tells them apart and gives the tag.
// The thresholds are not held here, so the state cannot be worked out again from this record.
struct FillOffer {
  std::uint64_t used = 0;
  std::uint64_t window = 0;
};
struct FillDue {
  std::uint64_t used = 0;
  std::uint64_t window = 0;
};
struct FillUnknown {
  std::string why;
};
using Fill = std::variant<FillRoom, FillOffer, FillDue, FillUnknown>;

enum class RefreshStage { waiting_for_turn_end, checking, applied, kept_old, inconclusive };
enum class RefreshGuard { read_only_mode, withheld_task };
// Score starts as `inconclusive`, so a result that was never filled in does not read as a pass.
enum class ScoreVerdict { pass, fail, inconclusive };
// The trailing underscore is there because `void` is a C++ keyword; it renders as "Void".
enum class ProbeOutcome { match, miss, void_ };

struct RefreshState {
  RefreshStage stage = RefreshStage::checking;
  std::string line;
};

// What a refresh did: the old and new sessions and what was carried, pinned, summarised and
// removed.
struct RefreshReceipt {
  std::string agent;
  std::string old_session;
  std::string new_session;
  std::string at;
  std::uint32_t carried_intent = 0;
  std::uint32_t latest_turns = 0;
  std::vector<std::string> pinned;
  std::vector<std::string> summarised;
  std::vector<std::string> removed;
  std::uint32_t shared = 0;
  // The size foreseen before the refresh, kept beside the one measured after it so that the two
  // can be compared.
  TokenEstimate preview;
  TokenCount measured;
  RefreshGuard guard = RefreshGuard::read_only_mode;
  std::string line;
};

using Probe = std::tuple<std::string, std::string, ProbeOutcome>;

// The result of probing a session. The counts are stored apart from the list of probes, so whoever
// fills one must keep the other in step.
struct Score {
  std::uint32_t asked = 0;
  std::uint32_t matched = 0;
  std::uint32_t missed = 0;
  std::uint32_t void_count = 0;
  ScoreVerdict verdict = ScoreVerdict::inconclusive;
  std::vector<Probe> probes;
  std::string line;
};

struct Offered {
  bool at_offer = false;
  bool at_due = false;
};

// Most parts are optional: a context can be shown without a refresh, a check or a fill state, and
// each absence stays distinct from an empty result.
struct ContextView {
  std::optional<std::string> agent;
  std::optional<std::string> session;
  TokenCount total_tokens;
  std::vector<Segment> segments;
  std::optional<TokenEstimate> floor_tokens;
  std::optional<Fill> fill;
  bool auto_refresh = false;
  std::optional<RefreshState> refresh;
  std::optional<RefreshReceipt> last_refresh;
  std::optional<Score> last_check;
  std::optional<Offered> offered;
};

struct CompactPreview {
  TokenEstimate kept_tokens;
  TokenEstimate floor_tokens;
  std::vector<std::string> summarised;
  std::vector<std::string> pinned;
  std::vector<std::string> removed;
  std::uint32_t removed_intent = 0;
  std::vector<std::string> uncaptured;
  // Three readings: met, not met, or unset, as a compaction request may name no target.
  std::optional<bool> target_met;
  std::string line;
};

struct CompactOutcome {
  std::string line;
  std::uint32_t kept_intent_items = 0;
  TokenCount tokens_after;
  std::string route;
  // The bare stage, without the line that RefreshState adds to it.
  std::optional<RefreshStage> state;
  std::optional<RefreshReceipt> receipt;
  std::optional<Score> check;
};

// ---- Knowledge, briefing, take-over and events -------------------------------------------------------

struct DecisionRef {
  std::string id;
  std::string words;
};

struct Note {
  std::string by;
  std::string at;
  std::string text;
};

// What an orchestrator goes by. Notes and corrections share one type, so the list they stand in is
// what tells them apart.
struct WhatIKnow {
  std::string orchestrator;
  std::string path;
  std::string brief;
  std::vector<DecisionRef> decisions_in_force;
  std::vector<std::string> watching;
  std::vector<std::string> not_mine;
  std::vector<Note> notes;
  std::vector<Note> corrections;
};

struct BriefingRow {
  std::string at;
  std::string text;
  // A number that ties the row to an event, kept apart from the moment in `at`, which is text.
  std::uint64_t event = 0;
};

struct ChangeRow {
  std::string at;
  std::string item;
  std::string changed;
  std::uint64_t event = 0;
};

// The four lists of rows share one type and differ by meaning; changes have their own, since they
// also name the item.
struct ProjectBriefing {
  std::string project;
  std::vector<BriefingRow> moved;
  std::vector<BriefingRow> blocked;
  std::vector<BriefingRow> paused;
  std::vector<BriefingRow> needs_you;
  std::vector<ChangeRow> changes;
};

struct Briefing {
  std::string since;
  std::vector<ProjectBriefing> projects;
  std::optional<std::string> prose;
  std::optional<std::string> persons_note;
};

// What changed in the decisions ledger; its tag and fields stand among the change's own members.
struct ChangeSuperseded {
  std::string old_id;
  // Named `new_id` because `new` is a C++ keyword.
  std::string new_id;
};
struct ChangeRetired {
  std::string id;
};
struct ChangeMoved {
  std::string id;
  std::string to;
};
struct ChangeAmended {
  std::string id;
};
struct ChangeSettledFromRecord {
  std::string question;
  std::string answer;
};
using ChangeKind = std::variant<ChangeSuperseded, ChangeRetired, ChangeMoved, ChangeAmended, ChangeSettledFromRecord>;

// The kind's fields are written among these, so an alternative must not gain one called `at`,
// `basis` or `line`.
struct LedgerChange {
  std::string at;
  ChangeKind kind;
  Basis basis;
  std::string line;
};

// The two counts are adjacent and of the same type: a positional value such as {"w", 2, 1, "l"}
// means 2 imported and 1 already there, and swapping the members would exchange them without an
// error.
struct StatementsImported {
  std::string witness;
  std::uint32_t imported = 0;
  std::uint32_t already = 0;
  std::string line;
};

struct LaneTakenOver {
  std::string lane;
  std::string repository;
  std::string orchestrator;
  std::optional<std::string> session;
  std::optional<std::string> waiting;
  std::optional<std::string> next;
  std::uint32_t items = 0;
  std::uint32_t in_progress = 0;
};

// The result of taking over a project, lane by lane. It is written in two ways: inside the
// answer's envelope, or alone for the take-over command.
struct TakenOver {
  std::string project;
  std::vector<LaneTakenOver> lanes;
  std::vector<std::string> derived;
  std::optional<std::string> derived_in;
  std::vector<std::string> settled;
  std::vector<std::string> asked;
  std::optional<StatementsImported> statements;
  std::vector<std::string> not_read;
  std::string line;
};

struct Exploration {
  std::string id;
  std::string title;
  std::string path;
  std::string created_at;
  // Free text, so an unexpected state is passed on as it is.
  std::string state;
};

enum class EventStage { classify, resolve, oblige, inject, route, act, conform, guard, record, reconcile, decide };

struct StageEvent {
  std::string task;
  EventStage stage = EventStage::classify;
  std::string at;
  std::string summary;
  std::vector<Basis> basis;
};

enum class IntakeStep {
  talk_first,
  amalgamate,
  scale,
  rounds,
  buildable,
  walk_through,
  design_direction,
  design_agent,
  build
};

// One moment in a project's intake. `step` defaults to the first step, so it must be set for any
// later one.
struct IntakeEvent {
  std::string project;
  IntakeStep step = IntakeStep::talk_first;
  std::string at;
  std::string summary;
  std::optional<std::string> artefact;
};

}  // namespace morvik::ide::loop_views

#include "ide/loop_host/loop_views_declared.hpp"
