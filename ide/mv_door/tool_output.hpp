#pragma once
// What the orchestrator loop answers a door tool call with: the tool and that tool's output. The
// loop fills every value; this program only writes them, as the agent's result of the call, as the
// payload of a whole loop answer, or as a value tree to search. Every record is declared once
// (ide/mv_door/view.hpp) for its JSON and its diagnostic rendering.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ide/mv_door/loop_values.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace morvik::ide::door {

// ---- whats_new --------------------------------------------------------------------------------------

struct ShowMeView {
  std::string room;
  std::string point;
};

// One event of a seat's mailbox.
struct MailboxEvent {
  std::uint64_t seq = 0;
  std::string at;
  std::string kind;
  std::string text;
  std::optional<std::string> agent;
  std::optional<std::string> pointer;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<ShowMeView> show_me;
};

struct WhatsNewOutput {
  std::vector<MailboxEvent> events;
};

// ---- person_focus ---------------------------------------------------------------------------------

enum class FocusModeView { plain, orchestrated };

// Where the person is, as the loop knows it.
struct PersonFocusView {
  FocusModeView mode = FocusModeView::plain;
  Space space = Space::talk;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> file;
  std::optional<std::string> selection;
  std::optional<std::string> element;
};

// ---- read_record, read_findings, query_state -----------------------------------------------------

struct ShippedView {
  std::string version;
  std::string at;
  std::string commit;
};

// One record of the decisions ledger.
struct RecordEntry {
  std::string id;
  std::string kind;
  std::string words;
  std::optional<std::string> why;
  std::optional<std::string> by;
  std::optional<std::string> standing;
  std::vector<std::string> supersedes;
  std::optional<std::string> superseded_by;
  std::optional<std::string> answer;
  std::optional<std::string> answered_by;
  std::optional<std::string> answered_with;
  std::vector<std::string> limits;
  std::optional<ShippedView> shipped;
  std::optional<ShowMeView> show_me;
};

struct RecordView {
  std::vector<RecordEntry> entries;
  std::vector<RecordPart> not_yet_provided;
  EngineIdentity engine;
};

struct FindingsView {
  CheckOutcome outcome = CheckOutcome::clean;
  std::vector<Finding> findings;
  EngineIdentity engine;
};

struct StateAnswer {
  std::vector<std::string> answer;
  bool nothing_recorded = false;
  EngineIdentity engine;
};

// ---- ask_person ---------------------------------------------------------------------------------------

struct AskPersonOutput {
  std::string card;
  std::vector<std::string> card_lint;
};

// ---- Outcomes -------------------------------------------------------------------------------------------

// How a tool that asks the loop to act came out, tagged `outcome`: done, put to the person as a
// card, waiting, or refused.
struct OutcomeDone {
  std::optional<std::string> agent;
  std::string line;
};
struct OutcomeProposed {
  std::string card;
  std::string line;
};
struct OutcomeWaiting {
  std::string reason;
};
struct OutcomeRefused {
  std::string reason;
};
using AgentOutcome = std::variant<OutcomeDone, OutcomeProposed, OutcomeWaiting, OutcomeRefused>;

// A panel's report, accepted or refused; tagged `outcome`.
struct PanelAccepted {
  std::vector<std::string> lines;
  std::string line;
};
struct PanelRefused {
  std::vector<std::string> refusals;
  std::string line;
};
using PanelOutcome = std::variant<PanelAccepted, PanelRefused>;

// A review's findings, accepted as one more check or refused; tagged `outcome`.
struct ReviewAccepted {
  std::string check;
  CheckOutcome reads = CheckOutcome::clean;
  std::uint32_t findings = 0;
  std::string line;
};
struct ReviewRefused {
  std::vector<std::string> refusals;
  std::string line;
};
using ReviewOutcome = std::variant<ReviewAccepted, ReviewRefused>;

// An open question: built behind a seam, settled by the record, or asked; tagged `outcome`.
struct QuestionSeamed {
  std::string card;
  std::string seam;
  std::string default_value;
  std::string line;
};
struct QuestionSettled {
  std::string line;
};
struct QuestionAsked {
  std::string card;
  std::string line;
};
using QuestionOutcome = std::variant<QuestionSeamed, QuestionSettled, QuestionAsked>;

struct ObservationKept {
  std::string id;
  std::string path;
  std::string line;
};

// A hold recorded, refreshed or refused; tagged `held`.
struct HoldTaken {
  std::string line;
};
struct HoldRefreshed {
  std::string line;
};
struct HoldRefused {
  std::string by;
  std::string since;
  bool stale = false;
  std::string line;
};
using HoldOutcome = std::variant<HoldTaken, HoldRefreshed, HoldRefused>;

// What is known of a resource waited for; tagged `wait`.
struct WaitHeld {
  std::string by;
  std::string since;
  bool mine = false;
  std::string line;
};
struct WaitYours {
  std::string line;
};
struct WaitNotHeld {
  bool known = false;
  std::string line;
  std::optional<Quiet> quiet;
};
using WaitOutcome = std::variant<WaitHeld, WaitYours, WaitNotHeld>;

// ---- talk_status, helper_prose ------------------------------------------------------------------------

struct HelperCounts {
  std::uint32_t working = 0;
  std::uint32_t waiting = 0;
  std::uint32_t blocked = 0;
  std::uint32_t stalled = 0;
};

// How a seat stands, in one line, with its helpers and what waits for the person.
struct TalkStatus {
  std::string seat;
  std::string line;
  HelperCounts helpers;
  std::uint32_t needs_you = 0;
  std::vector<std::string> limits;
};

struct ProseLine {
  std::uint64_t seq = 0;
  std::string at;
  std::string text;
};

// A helper's own words, line by line, and how many characters they come to.
struct HelperProseView {
  std::string agent;
  std::vector<ProseLine> lines;
  std::uint64_t characters = 0;
};

// ---- The output -------------------------------------------------------------------------------------------

using ToolPayload =
    std::variant<WhatsNewOutput, PersonFocusView, RecordView, FindingsView, StateAnswer, AskPersonOutput, AgentOutcome,
                 CaptureReceipt, PanelOutcome, ReviewOutcome, QuestionOutcome, ObservationKept, HoldOutcome,
                 WaitOutcome, TalkStatus, HelperProseView>;

// One door tool's output. The loop pairs each tool with its own payload; the writers write what
// they are given without comparing the two.
struct ToolOutput {
  ToolKind tool = ToolKind::report;
  ToolPayload payload;
};

// Appends {"tool": name, "output": payload} to `out`, compact, keys in declared order, absent and
// empty optional members left out. Fails with the JSON writer's message; `out` is then unchanged.
std::expected<void, std::string> serialize_door_output(const ToolOutput& output, std::string& out);
void write_door_output(json::Writer& w, const ToolOutput& output);

// The same output as a JSON value tree, built directly from the records.
nlohmann::ordered_json door_output_tree(const ToolOutput& output);

// The first text under a `line` or `reason` key in the value, depth first through lists and
// objects; none when there is none.
std::optional<std::string> first_line_or_reason(const json::Value& value);
std::optional<std::string> first_line_or_reason(const nlohmann::ordered_json& value);

// The diagnostic rendering: the tool's variant name ("Report", "WhatsNew") with its payload.
void render_door_output(std::string& out, const ToolOutput& output);

// ---- Declarations -------------------------------------------------------------------------------------------

inline std::span<const std::string_view> view_words(view::Tag<FocusModeView>) {
  static constexpr std::string_view w[] = {"plain", "orchestrated"};
  return w;
}

template <class V>
void describe(V& v, const ShowMeView& x) {
  v.record("ShowMe");
  v.field("room", x.room);
  v.field("point", x.point);
}
template <class V>
void describe(V& v, const MailboxEvent& x) {
  v.record("MailboxEvent");
  v.field("seq", x.seq);
  v.field("at", x.at);
  v.field("kind", x.kind);
  v.field("text", x.text);
  v.field("agent", x.agent, view::id("AgentId"));
  v.field("pointer", x.pointer);
  v.field("from", x.from);
  v.field("to", x.to);
  v.field("showMe", x.show_me);
}
template <class V>
void describe(V& v, const WhatsNewOutput& x) {
  v.record("WhatsNew");
  v.field("events", x.events);
}
template <class V>
void describe(V& v, const PersonFocusView& x) {
  v.record("PersonFocus");
  v.field("mode", x.mode);
  v.field("space", x.space);
  v.field("project", x.project, view::id("ProjectId"));
  v.field("repository", x.repository, view::id("RepoId"));
  v.field("file", x.file);
  v.field("selection", x.selection);
  v.field("element", x.element);
}
template <class V>
void describe(V& v, const ShippedView& x) {
  v.record("Shipped");
  v.field("version", x.version);
  v.field("at", x.at);
  v.field("commit", x.commit);
}
template <class V>
void describe(V& v, const RecordEntry& x) {
  v.record("RecordEntry");
  v.field("id", x.id, view::id("RecordId"));
  v.field("kind", x.kind);
  v.field("words", x.words);
  v.field("why", x.why);
  v.field("by", x.by);
  v.field("standing", x.standing);
  v.field("supersedes", x.supersedes, view::ids_omit_empty("RecordId"));
  v.field("supersededBy", x.superseded_by, view::id("RecordId"));
  v.field("answer", x.answer);
  v.field("answeredBy", x.answered_by);
  v.field("answeredWith", x.answered_with, view::id("RecordId"));
  v.field("limits", x.limits, view::omit_empty);
  v.field("shipped", x.shipped);
  v.field("showMe", x.show_me);
}
template <class V>
void describe(V& v, const RecordView& x) {
  v.record("RecordView");
  v.field("entries", x.entries);
  v.field("notYetProvided", x.not_yet_provided, view::omit_empty);
  v.field("engine", x.engine);
}
template <class V>
void describe(V& v, const FindingsView& x) {
  v.record("FindingsView");
  v.field("outcome", x.outcome);
  v.field("findings", x.findings);
  v.field("engine", x.engine);
}
template <class V>
void describe(V& v, const StateAnswer& x) {
  v.record("StateAnswer");
  v.field("answer", x.answer);
  v.field("nothingRecorded", x.nothing_recorded);
  v.field("engine", x.engine);
}
template <class V>
void describe(V& v, const AskPersonOutput& x) {
  v.record("AskPerson");
  v.field("card", x.card, view::id("CardId"));
  v.field("card_lint", x.card_lint, view::omit_empty);
}

constexpr view::Form view_form(view::Tag<AgentOutcome>) { return view::tagged("outcome"); }
template <class V>
void describe(V& v, const OutcomeDone& x) {
  v.variant("done");
  v.field("agent", x.agent, view::id("AgentId"));
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const OutcomeProposed& x) {
  v.variant("proposed");
  v.field("card", x.card, view::id("CardId"));
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const OutcomeWaiting& x) {
  v.variant("waiting");
  v.field("reason", x.reason);
}
template <class V>
void describe(V& v, const OutcomeRefused& x) {
  v.variant("refused");
  v.field("reason", x.reason);
}

constexpr view::Form view_form(view::Tag<PanelOutcome>) { return view::tagged("outcome"); }
template <class V>
void describe(V& v, const PanelAccepted& x) {
  v.variant("accepted");
  v.field("lines", x.lines);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const PanelRefused& x) {
  v.variant("refused");
  v.field("refusals", x.refusals);
  v.field("line", x.line);
}

constexpr view::Form view_form(view::Tag<ReviewOutcome>) { return view::tagged("outcome"); }
template <class V>
void describe(V& v, const ReviewAccepted& x) {
  v.variant("accepted");
  v.field("check", x.check);
  v.field("reads", x.reads);
  v.field("findings", x.findings);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const ReviewRefused& x) {
  v.variant("refused");
  v.field("refusals", x.refusals);
  v.field("line", x.line);
}

constexpr view::Form view_form(view::Tag<QuestionOutcome>) { return view::tagged("outcome"); }
template <class V>
void describe(V& v, const QuestionSeamed& x) {
  v.variant("seamed");
  v.field("card", x.card, view::id("CardId"));
  v.field("seam", x.seam);
  v.field("default", x.default_value);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const QuestionSettled& x) {
  v.variant("settled");
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const QuestionAsked& x) {
  v.variant("asked");
  v.field("card", x.card, view::id("CardId"));
  v.field("line", x.line);
}

template <class V>
void describe(V& v, const ObservationKept& x) {
  v.record("ObservationKept");
  v.field("id", x.id);
  v.field("path", x.path);
  v.field("line", x.line);
}

constexpr view::Form view_form(view::Tag<HoldOutcome>) { return view::tagged("held"); }
template <class V>
void describe(V& v, const HoldTaken& x) {
  v.variant("taken");
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const HoldRefreshed& x) {
  v.variant("refreshed");
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const HoldRefused& x) {
  v.variant("refused");
  v.field("by", x.by);
  v.field("since", x.since);
  v.field("stale", x.stale);
  v.field("line", x.line);
}

constexpr view::Form view_form(view::Tag<WaitOutcome>) { return view::tagged("wait"); }
template <class V>
void describe(V& v, const WaitHeld& x) {
  v.variant("held");
  v.field("by", x.by);
  v.field("since", x.since);
  v.field("mine", x.mine);
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const WaitYours& x) {
  v.variant("yours");
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const WaitNotHeld& x) {
  v.variant("notHeld");
  v.field("known", x.known);
  v.field("line", x.line);
  v.field("quiet", x.quiet);
}

template <class V>
void describe(V& v, const HelperCounts& x) {
  v.record("HelperCounts");
  v.field("working", x.working);
  v.field("waiting", x.waiting);
  v.field("blocked", x.blocked);
  v.field("stalled", x.stalled);
}
template <class V>
void describe(V& v, const TalkStatus& x) {
  v.record("TalkStatus");
  v.field("seat", x.seat, view::id("OrchestratorId"));
  v.field("line", x.line);
  v.field("helpers", x.helpers);
  v.field("needsYou", x.needs_you);
  v.field("limits", x.limits, view::omit_empty);
}
template <class V>
void describe(V& v, const ProseLine& x) {
  v.record("ProseLine");
  v.field("seq", x.seq);
  v.field("at", x.at);
  v.field("text", x.text);
}
template <class V>
void describe(V& v, const HelperProseView& x) {
  v.record("HelperProseView");
  v.field("agent", x.agent, view::id("AgentId"));
  v.field("lines", x.lines);
  v.field("characters", x.characters);
}

}  // namespace morvik::ide::door
