/*
 * Tells a visitor how the loop's views map to JSON, without writing any JSON itself. Each describe
 * overload takes a visitor and a constant view, names the shape first with record or variant, then
 * passes over any members one at a time, some with a rule on how to treat them. A type that holds
 * one of several alternatives also has a view_form overload, which settles how the alternative's
 * word and its contents are laid out, while enums get their words from view_words. Nothing is kept
 * between calls, so one description serves any visitor that offers the calls used here.
 */
#pragma once
// The declarations of the loop's views (ide/loop_host/loop_views.hpp): one per record, in declared
// field order, each with its JSON key and what is left out when; words in declared order.

#include "ide/loop_host/loop_views.hpp"

namespace morvik::ide::loop_views {

// Makes one view_words overload per enum, picked by the Tag argument, so no enum value is needed
// to ask for the list. The array is static, so the returned span stays valid after the call. No
// enumerator is named beside its word: position is the sole link, and a word added, dropped or
// moved here must be matched in the enum, or later values take their neighbour's word. The macro
// is undefined after the last list to keep it out of the files that include this header.
#define MORVIK_VIEW_WORDS(Enum, ...)                                     \
  inline std::span<const std::string_view> view_words(view::Tag<Enum>) { \
    static constexpr std::string_view w[] = {__VA_ARGS__};               \
    return w;                                                            \
  }

// Positions count from 0: "stopped" is word 0, "money" is word 1 and "exploration" is word 13. A
// new word put between the first two would push "money" to 2 and shift the rest with it.
MORVIK_VIEW_WORDS(CardKind, "stopped", "money", "publish", "choice", "question", "landing", "capture", "plan",
                  "proposal", "overlap", "brake", "limit", "change", "exploration")
MORVIK_VIEW_WORDS(AskedPart, "talk", "loop")
MORVIK_VIEW_WORDS(DetailSource, "record", "asker")
MORVIK_VIEW_WORDS(ObligationKind, "test", "lookCheck", "guard", "knowledge", "closure", "closureQuestion")
MORVIK_VIEW_WORDS(OrchestratorStatus, "running", "waitingOnYou", "resting", "off")
MORVIK_VIEW_WORDS(CellLevel, "main", "project", "repository")
MORVIK_VIEW_WORDS(AgentStatus, "starting", "working", "needsYou", "finished", "landed", "stopped", "held")
MORVIK_VIEW_WORDS(AgentPlace, "ownWorktree", "sharedWorktree", "checkout", "folder")
MORVIK_VIEW_WORDS(MapNodeKind, "project", "talk", "loop", "helper")
MORVIK_VIEW_WORDS(MapNodeState, "working", "waiting", "stalled", "needsYou", "stopped", "idle")
MORVIK_VIEW_WORDS(MapEdgeKind, "started", "report", "digest", "task", "message")
MORVIK_VIEW_WORDS(RefreshStage, "waitingForTurnEnd", "checking", "applied", "keptOld", "inconclusive")
MORVIK_VIEW_WORDS(RefreshGuard, "readOnlyMode", "withheldTask")
MORVIK_VIEW_WORDS(ScoreVerdict, "pass", "fail", "inconclusive")
MORVIK_VIEW_WORDS(ProbeOutcome, "match", "miss", "void")
MORVIK_VIEW_WORDS(EventStage, "classify", "resolve", "oblige", "inject", "route", "act", "conform", "guard", "record",
                  "reconcile", "decide")
MORVIK_VIEW_WORDS(IntakeStep, "talkFirst", "amalgamate", "scale", "rounds", "buildable", "walkThrough",
                  "designDirection", "designAgent", "build")

#undef MORVIK_VIEW_WORDS

using view::id;
using view::ids_omit_empty;
using view::omit_empty;

// ---- Resources and memory ----

template <class V>
void describe(V& v, const ResourceShapeView& x) {
  // The record's name is a literal, not worked out from the C++ type, so renaming the struct
  // leaves it unchanged. Some records below do use a name that differs from their type.
  v.record("ResourceShapeView");
  // This is the one member here with a rule for being left out: with nothing in it the key is
  // absent, so a reader has to take a missing "what" as empty.
  v.field("what", x.what, omit_empty);
  v.field("units", x.units);
  v.field("unit", x.unit);
  v.field("warm", x.warm);
  v.field("expected", x.expected);
  v.field("minutes", x.minutes);
}
template <class V>
void describe(V& v, const ResourceHolding& x) {
  v.record("ResourceHolding");
  v.field("resource", x.resource);
  v.field("holder", x.holder);
  v.field("since", x.since);
  v.field("minutes", x.minutes);
  v.field("stale", x.stale);
  v.field("shape", x.shape);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const WaitingOn& x) {
  v.record("WaitingOn");
  v.field("who", x.who);
  v.field("resource", x.resource);
  v.field("since", x.since);
  v.field("holder", x.holder);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const MemoryLine& x) {
  v.record("MemoryLine");
  // The first argument is the JSON key and id names the kind of identifier the value is. Both this
  // member and the next hold identifiers, but of different kinds, so the two must not be swapped.
  v.field("agent", x.agent, id("AgentId"));
  v.field("orchestrator", x.orchestrator, id("OrchestratorId"));
  v.field("sessions", x.sessions);
  v.field("mb", x.mb);
}

// ---- Cards ----

template <class V>
void describe(V& v, const Whereabouts& x) {
  v.record("Whereabouts");
  v.field("project", x.project, id("ProjectId"));
  v.field("repository", x.repository, id("RepoId"));
  v.field("space", x.space);
  v.field("agent", x.agent, id("AgentId"));
}
template <class V>
void describe(V& v, const AskedBy& x) {
  v.record("AskedBy");
  v.field("seat", x.seat, id("OrchestratorId"));
  // Says which half of the seat did the asking; AskedPart's words are "talk" and "loop", the same
  // two halves that a seat's row shows.
  v.field("part", x.part);
}
template <class V>
void describe(V& v, const Card& x) {
  v.record("Card");
  v.field("id", x.id, id("CardId"));
  v.field("kind", x.kind);
  v.field("who", x.who);
  // Key and member differ here by more than letter case, so named passes on the member's own name
  // beside the key "where". Renaming the member means changing that string too, since the compiler
  // does not check it.
  v.field("where", x.whereabouts, view::named("whereabouts"));
  v.field("title", x.title);
  v.field("body", x.body, omit_empty);
  v.field("guided", x.guided);
  v.field("direct", x.direct);
  v.field("hasDetail", x.has_detail, omit_empty);
  v.field("options", x.options, omit_empty);
  v.field("suggested", x.suggested);
  v.field("suggestedBasis", x.suggested_basis, omit_empty);
  v.field("decideForMe", x.decide_for_me);
  v.field("forAgent", x.for_agent, id("AgentId"));
  // Joins two rules for a list: its elements are TaskId identifiers, and the key is left out when
  // the list is empty. A card that blocks nothing therefore has no "blocks" key, not an empty
  // list.
  v.field("blocks", x.blocks, ids_omit_empty("TaskId"));
  v.field("cost", x.cost);
  v.field("raisedAt", x.raised_at);
  v.field("askedBy", x.asked_by);
}
template <class V>
void describe(V& v, const OptionMeans& x) {
  v.record("OptionMeans");
  v.field("id", x.id);
  v.field("means", x.means);
}
// Points back to its card by CardId and does not repeat the card. Its options are described apart
// from the card's own, so a change to one list's layout does not carry over to the other.
template <class V>
void describe(V& v, const CardDetail& x) {
  v.record("CardDetail");
  v.field("card", x.card, id("CardId"));
  v.field("from", x.from);
  v.field("why", x.why);
  v.field("rests", x.rests, omit_empty);
  v.field("options", x.options, omit_empty);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const ReceivedChange& x) {
  v.record("ReceivedChange");
  v.field("item", x.item);
  v.field("changed", x.changed);
  v.field("basis", x.basis);
}
template <class V>
void describe(V& v, const ReceivedRefusal& x) {
  v.record("ReceivedRefusal");
  v.field("path", x.path);
  v.field("reason", x.reason);
}
// The changes have no rule for being left out, while refusals, next steps and cards do. A reader
// can look for "changes" first and treat the other three as empty when they are absent.
template <class V>
void describe(V& v, const ReceivedOutcome& x) {
  v.record("ReceivedOutcome");
  v.field("changes", x.changes);
  v.field("refused", x.refused, omit_empty);
  v.field("next", x.next, omit_empty);
  v.field("cards", x.cards, omit_empty);
}

// ---- Plans ----

template <class V>
void describe(V& v, const Authorisation& x) {
  v.record("Authorisation");
  v.field("by", x.by);
  v.field("at", x.at);
  // The grant is marked as a RecordId, so it refers to a record and does not hold what was
  // granted.
  v.field("grant", x.grant, id("RecordId"));
}
template <class V>
void describe(V& v, const Cost& x) {
  v.record("Cost");
  v.field("agents", x.agents);
  v.field("estimate", x.estimate);
}
// An estimate is laid out as a single member whose key is the alternative's word: "known" leads to
// the cost, "unknown" to the reason. The key itself tells a reader which of the two it has. As a
// constexpr function this is implicitly inline, so it can be defined in a header.
constexpr view::Form view_form(view::Tag<CostEstimate>) { return view::one_member(); }
template <class V>
void describe(V& v, const CostKnown& x) {
  v.variant("known");
  // Uses value and not field because the word given to variant already serves as the key; a field
  // would add a second name around the cost.
  v.value(x.cost);
}
template <class V>
void describe(V& v, const CostUnknown& x) {
  v.variant("unknown");
  v.value(x.why);
}

// Here the alternative's word goes under the key "state", with the alternative's own fields beside
// it. A blocked item gives "state" as "blocked" plus "reason"; a waiting one gives "state" alone.
// A field of an alternative must therefore not be called "state" itself.
constexpr view::Form view_form(view::Tag<ItemState>) { return view::tagged("state"); }
// The parameter has no name because there is nothing to read from it: the word is the whole
// description. The ready, underway, landed and aligned alternatives work the same way.
template <class V>
void describe(V& v, const ItemWaiting&) {
  v.variant("waiting");
}
template <class V>
void describe(V& v, const ItemReady&) {
  v.variant("ready");
}
template <class V>
void describe(V& v, const ItemUnderway&) {
  v.variant("underway");
}
template <class V>
void describe(V& v, const ItemNeedsYou& x) {
  v.variant("needsYou");
  // Holds the identifier of the card that needs an answer, not the card, so a reader has to look
  // the card up by its CardId.
  v.field("card", x.card, id("CardId"));
}
template <class V>
void describe(V& v, const ItemLanded&) {
  v.variant("landed");
}
template <class V>
void describe(V& v, const ItemAligned&) {
  v.variant("aligned");
}
template <class V>
void describe(V& v, const ItemBlocked& x) {
  v.variant("blocked");
  v.field("reason", x.reason);
}
template <class V>
void describe(V& v, const ItemWaitsOnContract& x) {
  v.variant("waitsOnContract");
  v.field("contract", x.contract);
  v.field("needs", x.needs);
  v.field("now", x.now);
}

// Same layout as an item's state, but with its own set of words. The two types are told apart by
// their Tag, so both can use the key "state" without affecting each other.
constexpr view::Form view_form(view::Tag<ObligationState>) { return view::tagged("state"); }
template <class V>
void describe(V& v, const ObligationOpen&) {
  v.variant("open");
}
template <class V>
void describe(V& v, const ObligationDischarged& x) {
  v.variant("discharged");
  v.field("evidence", x.evidence);
}
template <class V>
void describe(V& v, const ObligationContested& x) {
  v.variant("contested");
  v.field("reason", x.reason);
}
template <class V>
void describe(V& v, const Obligation& x) {
  v.record("Obligation");
  v.field("id", x.id);
  v.field("kind", x.kind);
  v.field("text", x.text);
  // Goes through in_place and not field, so the state's members stand beside "id", "kind" and
  // "text" instead of inside a nested object. A contested obligation shows "state" as "contested"
  // and "reason" at the same level as its text. A new field on any alternative must not reuse a
  // key of the obligation.
  v.in_place("state", x.state);
}
template <class V>
void describe(V& v, const PlanItem& x) {
  v.record("PlanItem");
  v.field("id", x.id, id("ItemId"));
  v.field("title", x.title);
  v.field("why", x.why);
  v.field("order", x.order);
  // These are ItemIds and the next list holds RecordIds: one names other plan items, the other the
  // records this item comes from. Both keys are absent when their list is empty.
  v.field("dependsOn", x.depends_on, ids_omit_empty("ItemId"));
  v.field("derivesFrom", x.derives_from, ids_omit_empty("RecordId"));
  v.field("repository", x.repository, id("RepoId"));
  // Despite the key "agent" this is a ProfileId, not an AgentId, so it cannot be matched against
  // the identifier of a running agent's card; that card's "profile" is the member of the same
  // kind.
  v.field("agent", x.agent, id("ProfileId"));
  v.field("cost", x.cost);
  v.field("test", x.test);
  v.field("implementation", x.implementation, omit_empty);
  v.field("knowledge", x.knowledge, omit_empty);
  v.field("closure", x.closure, omit_empty);
  // Spread out in the item as for an obligation. The alternatives bring "state", "card", "reason",
  // "contract", "needs" and "now", none of which is a key of the item; new keys on either side
  // have to keep it that way.
  v.in_place("state", x.state);
  // A RecordId, unlike the item's own ItemId above, so the two identifiers are not
  // interchangeable.
  v.field("queueItem", x.queue_item, id("RecordId"));
}
template <class V>
void describe(V& v, const Plan& x) {
  v.record("Plan");
  v.field("id", x.id, id("PlanId"));
  v.field("project", x.project, id("ProjectId"));
  v.field("title", x.title);
  v.field("authorised", x.authorised);
  v.field("derivesFrom", x.derives_from, ids_omit_empty("RecordId"));
  v.field("capabilitiesAltered", x.capabilities_altered, omit_empty);
  v.field("knowledgeAffected", x.knowledge_affected, omit_empty);
  // The items have no rule for being left out, unlike the lists around them, so a plan without
  // items is not described in the same way as one without closure questions.
  v.field("items", x.items);
  v.field("closureQuestions", x.closure_questions, omit_empty);
  v.field("closed", x.closed);
}

// ---- Command centre and agents ----

template <class V>
void describe(V& v, const Cell& x) {
  v.record("Cell");
  v.field("level", x.level);
  v.field("space", x.space);
}
template <class V>
void describe(V& v, const OrchestratorView& x) {
  v.record("OrchestratorView");
  v.field("id", x.id, id("OrchestratorId"));
  v.field("cell", x.cell);
  v.field("voice", x.voice);
  v.field("status", x.status);
  v.field("project", x.project, id("ProjectId"));
}
// Brings together identifiers of several kinds: the agent, its profile, project and repository,
// the plan item it is on and the orchestrator that started it. The plan item uses the same ItemId
// kind as a plan's items, which is what links the card to a plan.
template <class V>
void describe(V& v, const AgentCard& x) {
  v.record("AgentCard");
  v.field("id", x.id, id("AgentId"));
  v.field("profile", x.profile, id("ProfileId"));
  v.field("voice", x.voice);
  v.field("project", x.project, id("ProjectId"));
  v.field("repository", x.repository, id("RepoId"));
  v.field("vendor", x.vendor);
  v.field("account", x.account);
  v.field("status", x.status);
  v.field("doingNow", x.doing_now);
  v.field("planItem", x.plan_item, id("ItemId"));
  v.field("place", x.place);
  v.field("branch", x.branch);
  v.field("startedBy", x.started_by, id("OrchestratorId"));
  v.field("runningSeconds", x.running_seconds);
}
template <class V>
void describe(V& v, const ProjectSummary& x) {
  v.record("ProjectSummary");
  v.field("project", x.project, id("ProjectId"));
  v.field("orchestrator", x.orchestrator);
  v.field("agents", x.agents);
  // Marked with plain id and not ids_omit_empty, so the PlanId kind is given but no leaving out
  // when empty is asked for.
  v.field("plansAwaiting", x.plans_awaiting, id("PlanId"));
  v.field("cardsWaiting", x.cards_waiting);
  v.field("paused", x.paused);
}
template <class V>
void describe(V& v, const NotDelivered& x) {
  v.record("NotDelivered");
  v.field("to", x.to);
  v.field("held", x.held);
  v.field("oldest", x.oldest);
  v.field("minutes", x.minutes);
  v.field("noRoute", x.no_route);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const LoopHalf& x) {
  v.record("LoopHalf");
  v.field("running", x.running);
  v.field("helpers", x.helpers);
  v.field("waiting", x.waiting);
}
template <class V>
void describe(V& v, const SeatRow& x) {
  // The record is called "Seat" though the type is SeatRow; anything that looks records up by name
  // must use "Seat".
  v.record("Seat");
  v.field("seat", x.seat, id("OrchestratorId"));
  v.field("talk", x.talk);
  // The key is "loop" while the member is loop_half, so the member's name is passed on as for a
  // card's whereabouts.
  v.field("loop", x.loop_half, view::named("loop_half"));
}
// The main orchestrator, projects, cards and free disk space carry no rule for being left out. The
// waiting, undelivered, holdings, memory and seats lists vanish when empty, so a quiet command
// centre gives a much shorter object, and a reader must not take those missing keys as an error.
template <class V>
void describe(V& v, const CommandCentre& x) {
  v.record("CommandCentre");
  v.field("main", x.main);
  v.field("projects", x.projects);
  v.field("cards", x.cards);
  v.field("waiting", x.waiting, omit_empty);
  v.field("undelivered", x.undelivered, omit_empty);
  v.field("holdings", x.holdings, omit_empty);
  v.field("memory", x.memory, omit_empty);
  v.field("freeDiskMb", x.free_disk_mb);
  v.field("seats", x.seats, omit_empty);
}

// ---- Rooms, maps, menus and decisions ----

template <class V>
void describe(V& v, const CapabilityProgress& x) {
  v.record("CapabilityProgress");
  v.field("capability", x.capability);
  v.field("items", x.items);
  v.field("aligned", x.aligned);
  v.field("landed", x.landed);
  v.field("underway", x.underway);
  v.field("blocked", x.blocked);
  v.field("needsYou", x.needs_you);
  v.field("closureOpen", x.closure_open);
}
// Takes the record name "MapNode", which the live map's node further down also uses with more
// fields. The name alone does not tell the two apart, so go by the C++ type or by the map that
// holds the node. The edges share a name in the same way.
template <class V>
void describe(V& v, const SystemMapNode& x) {
  v.record("MapNode");
  v.field("id", x.id);
  v.field("label", x.label);
  v.field("kind", x.kind);
}
template <class V>
void describe(V& v, const SystemMapEdge& x) {
  v.record("MapEdge");
  v.field("from", x.from);
  v.field("to", x.to);
  v.field("kind", x.kind);
}
template <class V>
void describe(V& v, const SystemMap& x) {
  v.record("SystemMap");
  v.field("nodes", x.nodes);
  v.field("edges", x.edges);
}
template <class V>
void describe(V& v, const BrainActivity& x) {
  v.record("BrainActivity");
  v.field("at", x.at);
  v.field("what", x.what);
  v.field("outcome", x.outcome);
  v.field("engine", x.engine);
}
template <class V>
void describe(V& v, const BuildRoom& x) {
  v.record("BuildRoom");
  v.field("project", x.project, id("ProjectId"));
  v.field("capabilities", x.capabilities);
  v.field("map", x.map);
  v.field("brain", x.brain);
  v.field("agents", x.agents);
  v.field("waiting", x.waiting, omit_empty);
}
template <class V>
void describe(V& v, const MailboxLine& x) {
  v.record("MailboxLine");
  v.field("seq", x.seq);
  v.field("at", x.at);
  v.field("from", x.from);
  v.field("to", x.to);
  v.field("text", x.text);
  v.field("pointer", x.pointer);
}
template <class V>
void describe(V& v, const TeamRoom& x) {
  v.record("TeamRoom");
  v.field("project", x.project, id("ProjectId"));
  v.field("paused", x.paused);
  v.field("lines", x.lines);
}
// The live map's node: beyond id, label and kind it carries where the node belongs, its state and
// what it holds. Project, repository and seat are marked as identifiers, while the node's own id
// is a plain value.
template <class V>
void describe(V& v, const MapNode& x) {
  v.record("MapNode");
  v.field("id", x.id);
  v.field("kind", x.kind);
  v.field("label", x.label);
  v.field("project", x.project, id("ProjectId"));
  v.field("repository", x.repository, id("RepoId"));
  v.field("seat", x.seat, id("OrchestratorId"));
  v.field("role", x.role);
  v.field("state", x.state);
  v.field("line", x.line);
  v.field("session", x.session);
  v.field("memoryMb", x.memory_mb);
  // Left out when the node holds nothing, so a missing key means no holdings.
  v.field("holds", x.holds, omit_empty);
}
template <class V>
void describe(V& v, const MapEdge& x) {
  v.record("MapEdge");
  v.field("from", x.from);
  v.field("to", x.to);
  v.field("kind", x.kind);
  v.field("recent", x.recent);
  v.field("lastAt", x.last_at);
}
template <class V>
void describe(V& v, const LiveMap& x) {
  v.record("LiveMap");
  v.field("at", x.at);
  v.field("nodes", x.nodes);
  v.field("edges", x.edges);
  v.field("windowMinutes", x.window_minutes);
  v.field("buildSlot", x.build_slot);
  v.field("freeDiskMb", x.free_disk_mb);
}
template <class V>
void describe(V& v, const MenuEntry& x) {
  v.record("MenuEntry");
  v.field("label", x.label);
  v.field("route", x.route);
  v.field("node", x.node);
}
template <class V>
void describe(V& v, const RoutingMenu& x) {
  v.record("RoutingMenu");
  v.field("seat", x.seat, id("OrchestratorId"));
  v.field("entries", x.entries);
}
// Laid out like a cost estimate, with "known" or "unknown" as the single key. The shared words do
// not clash, because each type has its own alternatives and its own view_form.
constexpr view::Form view_form(view::Tag<Price>) { return view::one_member(); }
template <class V>
void describe(V& v, const PriceKnown& x) {
  v.variant("known");
  v.value(x.price);
}
template <class V>
void describe(V& v, const PriceUnknown& x) {
  v.variant("unknown");
  v.value(x.why);
}
template <class V>
void describe(V& v, const ModelChoice& x) {
  v.record("ModelChoice");
  v.field("model", x.model);
  v.field("label", x.label);
  v.field("price", x.price);
  v.field("included", x.included, omit_empty);
}
template <class V>
void describe(V& v, const LoopDecisions& x) {
  v.record("LoopDecisions");
  v.field("project", x.project, id("ProjectId"));
  v.field("dial", x.dial);
  v.field("answerer", x.answerer);
  v.field("advanced", x.advanced);
  v.field("models", x.models, omit_empty);
  v.field("limits", x.limits, omit_empty);
}

// ---- Context, refresh and compaction ----

template <class V>
void describe(V& v, const Segment& x) {
  v.record("Segment");
  v.field("id", x.id);
  v.field("from", x.from);
  v.field("to", x.to);
  v.field("summary", x.summary);
  v.field("sizeTokens", x.size_tokens);
  v.field("touched", x.touched);
  v.field("intentItems", x.intent_items);
  v.field("pinned", x.pinned, omit_empty);
  v.field("keptTokens", x.kept_tokens);
  v.field("uncapturedDecisions", x.uncaptured_decisions, omit_empty);
  v.field("includesBrief", x.includes_brief, omit_empty);
}
// Room, offer and due carry the same two numbers, so the word under "state" is all that separates
// them. With 50 used of a window of 200, FillRoom gives "room", 50 and 200, and FillDue gives
// "due" with the same numbers. Which one applies is settled before the view gets here.
constexpr view::Form view_form(view::Tag<Fill>) { return view::tagged("state"); }
template <class V>
void describe(V& v, const FillRoom& x) {
  v.variant("room");
  v.field("used", x.used);
  v.field("window", x.window);
}
template <class V>
void describe(V& v, const FillOffer& x) {
  v.variant("offer");
  v.field("used", x.used);
  v.field("window", x.window);
}
template <class V>
void describe(V& v, const FillDue& x) {
  v.variant("due");
  v.field("used", x.used);
  v.field("window", x.window);
}
// Has a reason in place of the numbers, so a reader must look at "state" before reading "used" or
// "window".
template <class V>
void describe(V& v, const FillUnknown& x) {
  v.variant("unknown");
  v.field("why", x.why);
}
template <class V>
void describe(V& v, const RefreshState& x) {
  v.record("RefreshState");
  v.field("stage", x.stage);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const RefreshReceipt& x) {
  v.record("RefreshReceipt");
  v.field("agent", x.agent);
  v.field("oldSession", x.old_session);
  v.field("newSession", x.new_session);
  v.field("at", x.at);
  v.field("carriedIntent", x.carried_intent);
  v.field("latestTurns", x.latest_turns);
  v.field("pinned", x.pinned);
  v.field("summarised", x.summarised);
  v.field("removed", x.removed);
  v.field("shared", x.shared);
  v.field("preview", x.preview);
  v.field("measured", x.measured);
  v.field("guard", x.guard);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const Score& x) {
  v.record("Score");
  v.field("asked", x.asked);
  v.field("matched", x.matched);
  v.field("missed", x.missed);
  // The word void is reserved in C++, so the member has to be called something else while the JSON
  // key keeps the plain word.
  v.field("void", x.void_count);
  v.field("verdict", x.verdict);
  v.field("probes", x.probes);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const Offered& x) {
  v.record("Offered");
  v.field("atOffer", x.at_offer);
  v.field("atDue", x.at_due);
}
template <class V>
void describe(V& v, const ContextView& x) {
  v.record("ContextView");
  v.field("agent", x.agent, id("AgentId"));
  v.field("session", x.session);
  v.field("totalTokens", x.total_tokens);
  v.field("segments", x.segments);
  v.field("floorTokens", x.floor_tokens);
  // Passed as an ordinary field, not in_place, so the fill's "state" stays within the "fill"
  // object and does not land among the context's own keys.
  v.field("fill", x.fill);
  // Of all the members here this one alone is left out when empty; the refresh, the last receipt
  // and the last check have no such rule.
  v.field("autoRefresh", x.auto_refresh, omit_empty);
  v.field("refresh", x.refresh);
  v.field("lastRefresh", x.last_refresh);
  v.field("lastCheck", x.last_check);
  v.field("offered", x.offered);
}
template <class V>
void describe(V& v, const CompactPreview& x) {
  v.record("CompactPreview");
  v.field("keptTokens", x.kept_tokens);
  v.field("floorTokens", x.floor_tokens);
  v.field("summarised", x.summarised);
  v.field("pinned", x.pinned);
  v.field("removed", x.removed);
  v.field("removedIntent", x.removed_intent);
  v.field("uncaptured", x.uncaptured);
  v.field("targetMet", x.target_met);
  v.field("line", x.line);
}
// Differs from the preview in what it reports: the tokens after compaction, the route taken, and
// the refresh state, receipt and check. The two records share the key "line" and little else, so
// they cannot be read interchangeably.
template <class V>
void describe(V& v, const CompactOutcome& x) {
  v.record("CompactOutcome");
  v.field("line", x.line);
  v.field("keptIntentItems", x.kept_intent_items);
  v.field("tokensAfter", x.tokens_after);
  v.field("route", x.route);
  v.field("state", x.state);
  v.field("receipt", x.receipt);
  v.field("check", x.check);
}

// ---- Knowledge, briefing, take-over and events ----

template <class V>
void describe(V& v, const DecisionRef& x) {
  v.record("DecisionRef");
  v.field("id", x.id, id("RecordId"));
  v.field("words", x.words);
}
template <class V>
void describe(V& v, const Note& x) {
  v.record("Note");
  v.field("by", x.by);
  v.field("at", x.at);
  v.field("text", x.text);
}
// None of these members has a rule for being left out, so empty lists of notes or corrections get
// no special treatment here.
template <class V>
void describe(V& v, const WhatIKnow& x) {
  v.record("WhatIKnow");
  v.field("orchestrator", x.orchestrator, id("OrchestratorId"));
  v.field("path", x.path);
  v.field("brief", x.brief);
  v.field("decisionsInForce", x.decisions_in_force);
  v.field("watching", x.watching);
  v.field("notMine", x.not_mine);
  v.field("notes", x.notes);
  v.field("corrections", x.corrections);
}
template <class V>
void describe(V& v, const BriefingRow& x) {
  v.record("BriefingRow");
  v.field("at", x.at);
  v.field("text", x.text);
  v.field("event", x.event);
}
template <class V>
void describe(V& v, const ChangeRow& x) {
  v.record("ChangeRow");
  v.field("at", x.at);
  v.field("item", x.item);
  v.field("changed", x.changed);
  v.field("event", x.event);
}
template <class V>
void describe(V& v, const ProjectBriefing& x) {
  v.record("ProjectBriefing");
  v.field("project", x.project, id("ProjectId"));
  v.field("moved", x.moved);
  v.field("blocked", x.blocked);
  v.field("paused", x.paused);
  v.field("needsYou", x.needs_you);
  v.field("changes", x.changes);
}
template <class V>
void describe(V& v, const Briefing& x) {
  v.record("Briefing");
  v.field("since", x.since);
  v.field("projects", x.projects);
  v.field("prose", x.prose);
  v.field("personsNote", x.persons_note);
}
// The alternative's word goes under "change" here, not "state" as with items, obligations and
// fills.
constexpr view::Form view_form(view::Tag<ChangeKind>) { return view::tagged("change"); }
template <class V>
void describe(V& v, const ChangeSuperseded& x) {
  v.variant("superseded");
  v.field("old", x.old_id, id("RecordId"));
  // The word new is reserved in C++, hence the member new_id. Old and new are both RecordIds, so
  // the compiler may not notice if they are swapped, and the replacement would then read
  // backwards.
  v.field("new", x.new_id, id("RecordId"));
}
template <class V>
void describe(V& v, const ChangeRetired& x) {
  v.variant("retired");
  v.field("id", x.id, id("RecordId"));
}
template <class V>
void describe(V& v, const ChangeMoved& x) {
  v.variant("moved");
  v.field("id", x.id, id("RecordId"));
  v.field("to", x.to);
}
// Carries the same single "id" as a retired record, so the word under "change" is the only thing
// that tells an amended record from a retired one.
template <class V>
void describe(V& v, const ChangeAmended& x) {
  v.variant("amended");
  v.field("id", x.id, id("RecordId"));
}
template <class V>
void describe(V& v, const ChangeSettledFromRecord& x) {
  v.variant("settledFromRecord");
  v.field("question", x.question);
  v.field("answer", x.answer);
}
template <class V>
void describe(V& v, const LedgerChange& x) {
  v.record("LedgerChange");
  v.field("at", x.at);
  // Because of in_place the word appears under "change", the key named by view_form, and not under
  // "kind". For a retired record r7 the object holds "at", "change" as "retired", "id" as r7,
  // "basis" and "line". The alternatives must not take "at", "basis" or "line" as keys.
  v.in_place("kind", x.kind);
  v.field("basis", x.basis);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const StatementsImported& x) {
  v.record("StatementsImported");
  v.field("witness", x.witness);
  v.field("imported", x.imported);
  v.field("already", x.already);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const LaneTakenOver& x) {
  v.record("LaneTakenOver");
  v.field("lane", x.lane);
  v.field("repository", x.repository, id("RepoId"));
  v.field("orchestrator", x.orchestrator, id("OrchestratorId"));
  v.field("session", x.session);
  v.field("waiting", x.waiting);
  // An ItemId, so it names the item to take up next without describing it.
  v.field("next", x.next, id("ItemId"));
  v.field("items", x.items);
  v.field("inProgress", x.in_progress);
}
template <class V>
void describe(V& v, const TakenOver& x) {
  v.record("TakenOver");
  v.field("project", x.project, id("ProjectId"));
  v.field("lanes", x.lanes);
  v.field("derived", x.derived, omit_empty);
  v.field("derivedIn", x.derived_in);
  v.field("settled", x.settled, omit_empty);
  // Gives the CardIds of the questions raised, not the cards themselves, and is absent when
  // nothing was asked. The derived, settled and notRead members are left out in the same way,
  // while the lanes are not.
  v.field("asked", x.asked, ids_omit_empty("CardId"));
  v.field("statements", x.statements);
  v.field("notRead", x.not_read, omit_empty);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const Exploration& x) {
  v.record("Exploration");
  v.field("id", x.id);
  v.field("title", x.title);
  v.field("path", x.path);
  v.field("createdAt", x.created_at);
  v.field("state", x.state);
}
template <class V>
void describe(V& v, const StageEvent& x) {
  v.record("StageEvent");
  v.field("task", x.task, id("TaskId"));
  v.field("stage", x.stage);
  v.field("at", x.at);
  v.field("summary", x.summary);
  v.field("basis", x.basis, omit_empty);
}
// The counterpart of a stage event for intake: tied to a project and not a task, with a step from
// IntakeStep in place of a stage, and an artefact where the other has a basis.
template <class V>
void describe(V& v, const IntakeEvent& x) {
  v.record("IntakeEvent");
  v.field("project", x.project, id("ProjectId"));
  v.field("step", x.step);
  v.field("at", x.at);
  v.field("summary", x.summary);
  v.field("artefact", x.artefact);
}

}  // namespace morvik::ide::loop_views
