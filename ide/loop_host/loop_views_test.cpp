/*
 * Builds view values by hand and compares the text json_text gives for them with literal JSON,
 * which pins member names, member order, enum spellings and what is left out when unset. The
 * comparison is on text, not on parsed JSON, so moving a member fails just as renaming one does.
 * The tests share the constants below and no changing state. Several write a bare value first and
 * then a filled one, and some change one local value between checks, so there the order of the
 * statements matters.
 */
#include "ide/loop_host/loop_views.hpp"

#include <gtest/gtest.h>

namespace morvik::ide::loop_views {
namespace {

using view::json_text;

const Voice k_voice{.name = "Ada"};
// Copies k_voice, so it must stay below it. The cell and the running status that the command
// centre texts show are not set here.
const OrchestratorView k_main{.id = "main", .voice = k_voice};
const door::EngineIdentity k_engine{"brain", "kit 4"};
const Basis k_basis{door::BasisKind::decision, "shop:D-1", "SQLite"};

// Being unset does not mean one thing for all members: a bare card drops its body, options and
// hasDetail, but still writes where as {} and decideForMe as false.
TEST(CardViews, LeaveOutWhatTheyDoNotHold) {
  Card bare{.id = "c1", .kind = CardKind::choice, .who = k_voice, .title = "Pick", .raised_at = "09:00"};
  EXPECT_EQ(
      json_text(bare),
      R"({"id":"c1","kind":"choice","who":{"name":"Ada"},"where":{},"title":"Pick","decideForMe":false,"raisedAt":"09:00"})");

  // Starts as a copy, so id, kind, who, title and raisedAt carry over and the second text differs
  // just by what is set below.
  Card full = bare;
  full.whereabouts = {.project = "shop", .space = Space::build, .agent = "h1"};
  full.body = "Body";
  // The empty second string leaves means out of the expected text; the check after the card shows
  // the same type with means filled.
  full.guided = door::GuidedWording{"Which?", ""};
  full.direct = door::DirectWording{"Which one?"};
  full.has_detail = true;
  // Apples has no consequence and the member is dropped, not written as null; Pears shows it
  // present.
  full.options = {{"a", "Apples", std::nullopt}, {"b", "Pears", "dearer"}};
  full.suggested = "a";
  full.suggested_basis = {k_basis};
  full.decide_for_me = true;
  full.for_agent = "h1";
  full.blocks = {"t1"};
  full.cost = "none";
  full.asked_by = AskedBy{"project:shop", AskedPart::loop};
  // The adjacent raw strings join into one text, so each comma between members has to sit at the
  // end of one piece or the start of the next.
  EXPECT_EQ(
      json_text(full),
      R"({"id":"c1","kind":"choice","who":{"name":"Ada"},"where":{"project":"shop","space":"build","agent":"h1"},)"
      R"("title":"Pick","body":"Body","guided":{"line":"Which?"},"direct":{"line":"Which one?"},"hasDetail":true,)"
      R"("options":[{"id":"a","label":"Apples"},{"id":"b","label":"Pears","consequence":"dearer"}],"suggested":"a",)"
      R"("suggestedBasis":[{"kind":"decision","reference":"shop:D-1","words":"SQLite"}],"decideForMe":true,)"
      R"("forAgent":"h1","blocks":["t1"],"cost":"none","raisedAt":"09:00","askedBy":{"seat":"project:shop","part":"loop"}})");

  EXPECT_EQ(json_text(door::GuidedWording{"Which?", "It costs."}), R"({"line":"Which?","means":"It costs."})");
  // An empty changes list is still written as [], unlike the options of a card or of a card's
  // detail.
  EXPECT_EQ(json_text(ReceivedOutcome{}), R"({"changes":[]})");
  EXPECT_EQ(json_text(CardDetail{.card = "c1", .from = DetailSource::record, .why = "w", .line = "l"}),
            R"({"card":"c1","from":"record","why":"w","line":"l"})");
  // With options present they land between why and line, so the members around them keep their
  // order.
  EXPECT_EQ(json_text(CardDetail{
                .card = "c1", .from = DetailSource::asker, .why = "w", .options = {{"a", "m"}}, .line = "l"}),
            R"({"card":"c1","from":"asker","why":"w","options":[{"id":"a","means":"m"}],"line":"l"})");
}

TEST(PlanViews, WriteCostsStatesAndObligationsInPlace) {
  EXPECT_EQ(json_text(Plan{.id = "p1", .project = "shop", .title = "T"}),
            R"({"id":"p1","project":"shop","title":"T","items":[],"closed":false})");

  // No state is given and the text says waiting. The cost takes one of two forms, and the key
  // inside it, unknown or known, tells a reader which one it is.
  PlanItem item{.id = "i1", .title = "T", .why = "W", .order = 2, .cost = CostUnknown{"no estimate"}, .test = "x"};
  EXPECT_EQ(
      json_text(item),
      R"({"id":"i1","title":"T","why":"W","order":2,"cost":{"unknown":"no estimate"},"test":"x","state":"waiting"})");
  // The inner braces build the estimate that known wraps: {2, "a day"} becomes
  // {"known":{"agents":2,"estimate":"a day"}}.
  item.cost = CostKnown{{2, "a day"}};
  // What a state carries is written beside it, not nested under it: this gives
  // "state":"needsYou","card":"c9" in the item itself.
  item.state = ItemNeedsYou{"c9"};
  item.closure = {{.id = "o1", .kind = ObligationKind::look_check, .text = "Look", .state = ObligationOpen{}}};
  item.queue_item = "q1";
  EXPECT_EQ(
      json_text(item),
      R"({"id":"i1","title":"T","why":"W","order":2,"cost":{"known":{"agents":2,"estimate":"a day"}},"test":"x",)"
      R"("closure":[{"id":"o1","kind":"lookCheck","text":"Look","state":"open"}],"state":"needsYou","card":"c9","queueItem":"q1"})");
  // The unset third value adds no member, so contract and needs are all that follow the state. The
  // card of the former state must be gone too.
  item.state = ItemWaitsOnContract{"bookings API", ContractState::served, std::nullopt};
  // The item is reused, so the closure and the queue item set for the previous check have to be
  // emptied or they would show up in the next text.
  item.closure.clear();
  item.queue_item.reset();
  EXPECT_EQ(json_text(item),
            R"({"id":"i1","title":"T","why":"W","order":2,"cost":{"known":{"agents":2,"estimate":"a day"}},"test":"x",)"
            R"("state":"waitsOnContract","contract":"bookings API","needs":"served"})");
  // A discharged obligation adds its evidence beside the state; the open one above writes the
  // state alone.
  EXPECT_EQ(json_text(Obligation{"o2", ObligationKind::closure_question, "Q", ObligationDischarged{"ran"}}),
            R"({"id":"o2","kind":"closureQuestion","text":"Q","state":"discharged","evidence":"ran"})");
}

TEST(CommandCentreViews, WriteOnlyTheListsThatHoldSomething) {
  // The projects and cards lists are written even when empty, while waiting, holdings, memory,
  // seats and freeDiskMb disappear.
  EXPECT_EQ(
      json_text(CommandCentre{.main = k_main}),
      R"({"main":{"id":"main","cell":{"level":"main","space":"talk"},"voice":{"name":"Ada"},"status":"running"},"projects":[],"cards":[]})");
  // The negative minutes come out as given, neither clamped to 0 nor dropped.
  EXPECT_EQ(json_text(NotDelivered{"h1", 2, "a note", -5, true, "Held."}),
            R"({"to":"h1","held":2,"oldest":"a note","minutes":-5,"noRoute":true,"line":"Held."})");
  // doingNow is not set and is still written, as an empty string. The 61 seconds stay a plain
  // number and are not turned into minutes.
  EXPECT_EQ(
      json_text(AgentCard{.id = "h1",
                          .profile = "builder",
                          .voice = k_voice,
                          .project = "shop",
                          .vendor = AgentVendor::gemini,
                          .status = AgentStatus::needs_you,
                          .place = AgentPlace::shared_worktree,
                          .started_by = "main",
                          .running_seconds = 61}),
      R"({"id":"h1","profile":"builder","voice":{"name":"Ada"},"project":"shop","vendor":"gemini","status":"needsYou",)"
      R"("doingNow":"","place":"sharedWorktree","startedBy":"main","runningSeconds":61})");

  CommandCentre centre{.main = k_main, .free_disk_mb = 900};
  // stale is left unset and comes out as false, so a holding states it either way.
  centre.holdings = {{.resource = "slot",
                      .holder = "h1",
                      .since = "09:00",
                      .minutes = -3,
                      .shape = ResourceShapeView{.units = 114},
                      .line = "l"}};
  // Filled after holdings yet expected before it: the order in the text is the writer's, not that
  // of the assignments.
  centre.waiting = {{.who = "h2", .resource = "slot", .since = "09:01", .line = "w"}};
  // Filled by position, so the order counts: agent, orchestrator, then 2 sessions and 512 mb.
  centre.memory = {{"h1", "main", 2, 512}};
  // loop_half is written under the shorter key loop, its three values as running, helpers and
  // waiting.
  centre.seats = {{.seat = "main", .loop_half = {true, 2, 1}}};
  EXPECT_EQ(
      json_text(centre),
      R"({"main":{"id":"main","cell":{"level":"main","space":"talk"},"voice":{"name":"Ada"},"status":"running"},"projects":[],"cards":[],)"
      R"("waiting":[{"who":"h2","resource":"slot","since":"09:01","line":"w"}],)"
      R"("holdings":[{"resource":"slot","holder":"h1","since":"09:00","minutes":-3,"stale":false,"shape":{"units":114},"line":"l"}],)"
      R"("memory":[{"agent":"h1","orchestrator":"main","sessions":2,"mb":512}],"freeDiskMb":900,)"
      R"("seats":[{"seat":"main","loop":{"running":true,"helpers":2,"waiting":1}}]})");
  // A shape with nothing set is an empty object, not null.
  EXPECT_EQ(json_text(ResourceShapeView{}), "{}");
}

TEST(RoomViews, WriteRoutesAnswerersAndOptionalMembers) {
  // An empty room still writes its lists, and its map as an object with empty nodes and edges.
  EXPECT_EQ(json_text(BuildRoom{.project = "shop"}),
            R"({"project":"shop","capabilities":[],"map":{"nodes":[],"edges":[]},"brain":[],"agents":[]})");
  EXPECT_EQ(json_text(MapNode{.id = "n", .kind = MapNodeKind::helper, .label = "h", .state = MapNodeState::needs_you}),
            R"({"id":"n","kind":"helper","label":"h","state":"needsYou"})");
  // A route that carries no data is still an object with a kind, so it has the same outline as one
  // that does, such as the newHelper route below.
  EXPECT_EQ(json_text(MenuEntry{.label = "Any", .route = door::TheLoopChooses{}}),
            R"({"label":"Any","route":{"kind":"theLoopChooses"}})");
  EXPECT_EQ(json_text(MenuEntry{.label = "Any", .route = door::TheLoopChooses{}, .node = "n1"}),
            R"({"label":"Any","route":{"kind":"theLoopChooses"},"node":"n1"})");
  EXPECT_EQ(json_text(RouteChoice{door::RouteToNewHelper{"builder", std::nullopt}}),
            R"({"kind":"newHelper","role":"builder"})");
  // A false included is left out and a true one is written, unlike a card's decideForMe, which is
  // written as false.
  EXPECT_EQ(json_text(ModelChoice{"m", "M", PriceKnown{"$1"}, false}),
            R"({"model":"m","label":"M","price":{"known":"$1"}})");
  EXPECT_EQ(json_text(ModelChoice{"m", "M", PriceUnknown{"?"}, true}),
            R"({"model":"m","label":"M","price":{"unknown":"?"},"included":true})");
  EXPECT_EQ(json_text(LoopDecisions{.project = "shop", .dial = loop_host::Dial::best}),
            R"({"project":"shop","dial":"best","advanced":{}})");
  // The dial is not set here and comes out as balanced. The answerer puts its provider next to its
  // kind, and advanced, written as {} when empty, holds just the model that was given.
  EXPECT_EQ(
      json_text(
          LoopDecisions{.project = "shop", .answerer = loop_host::OwnKey{"acme"}, .advanced = {"big", std::nullopt}}),
      R"({"project":"shop","dial":"balanced","answerer":{"kind":"ownKey","provider":"acme"},"advanced":{"model":"big"}})");
  EXPECT_EQ(json_text(TeamRoom{.project = "shop", .lines = {{1, "t", "a", "b", "hi", std::nullopt}}}),
            R"({"project":"shop","lines":[{"seq":1,"at":"t","from":"a","to":"b","text":"hi"}]})");
}

TEST(ContextViews, WriteSizesFillsAndProbes) {
  EXPECT_EQ(json_text(ContextView{.total_tokens = door::TokensUnknown{"no session"}}),
            R"({"totalTokens":{"unknown":"no session"},"segments":[]})");
  // Token counts name how they were come by: known here, unknown above, measured in the preview
  // below. An untouched segment still writes touched as [] and intentItems as 0.
  Segment segment{.id = "s", .from = "a", .to = "b", .summary = "S", .size_tokens = door::TokensKnown{10}};
  EXPECT_EQ(json_text(segment),
            R"({"id":"s","from":"a","to":"b","summary":"S","sizeTokens":{"known":10},"touched":[],"intentItems":0})");
  EXPECT_EQ(json_text(Fill{FillUnknown{"no window"}}), R"({"state":"unknown","why":"no window"})");
  // Each fill state brings its own members: due has used 9 of a window of 10, unknown has a why.
  EXPECT_EQ(json_text(Fill{FillDue{9, 10}}), R"({"state":"due","used":9,"window":10})");
  CompactPreview preview{.kept_tokens = door::TokensMeasured{5}, .floor_tokens = door::TokensMeasured{2}, .line = "l"};
  EXPECT_EQ(
      json_text(preview),
      R"({"keptTokens":{"measured":5},"floorTokens":{"measured":2},"summarised":[],"pinned":[],"removed":[],"removedIntent":0,"uncaptured":[],"line":"l"})");
  // Until now targetMet was absent. Setting it to false must make it appear, so not set and not
  // met stay distinct.
  preview.target_met = false;
  // Checks the tail alone, which is enough to place targetMet between uncaptured and line.
  EXPECT_TRUE(json_text(preview).ends_with(R"("uncaptured":[],"targetMet":false,"line":"l"})"));
  EXPECT_EQ(json_text(CompactOutcome{.line = "l", .tokens_after = door::TokensKnown{3}, .route = "r"}),
            R"({"line":"l","keptIntentItems":0,"tokensAfter":{"known":3},"route":"r"})");
  // Each probe is written as a list of three, not as an object, so a reader knows its parts by
  // position. The unset matched and void counts are written as 0.
  EXPECT_EQ(
      json_text(Score{.asked = 1,
                      .missed = 1,
                      .verdict = ScoreVerdict::fail,
                      .probes = {{"Who decided?", "Ada", ProbeOutcome::miss}},
                      .line = "l"}),
      R"({"asked":1,"matched":0,"missed":1,"void":0,"verdict":"fail","probes":[["Who decided?","Ada","miss"]],"line":"l"})");
}

TEST(KnowledgeViews, WriteTakeOversChangesAndEvents) {
  // The lane sets neither items nor inProgress, and both are written as 0.
  TakenOver taken{.project = "shop",
                  .lanes = {{.lane = "app", .repository = "app", .orchestrator = "repo:shop/app"}},
                  .line = "Taken."};
  EXPECT_EQ(
      json_text(taken),
      R"({"project":"shop","lanes":[{"lane":"app","repository":"app","orchestrator":"repo:shop/app","items":0,"inProgress":0}],"line":"Taken."})");
  // The change spreads its own members, id and to, between change and basis. The basis is a single
  // object here, where a card holds a list of them.
  EXPECT_EQ(
      json_text(LedgerChange{"t", ChangeMoved{"D-1", "shop"}, k_basis, "Moved."}),
      R"({"at":"t","change":"moved","id":"D-1","to":"shop","basis":{"kind":"decision","reference":"shop:D-1","words":"SQLite"},"line":"Moved."})");
  EXPECT_EQ(json_text(StageEvent{.task = "t1", .stage = EventStage::reconcile, .at = "t", .summary = "s"}),
            R"({"task":"t1","stage":"reconcile","at":"t","summary":"s"})");
  // Enum values of two words are written in camel case: walk_through becomes walkThrough.
  EXPECT_EQ(json_text(IntakeEvent{.project = "shop", .step = IntakeStep::walk_through, .at = "t", .summary = "s"}),
            R"({"project":"shop","step":"walkThrough","at":"t","summary":"s"})");
  EXPECT_EQ(json_text(Briefing{.since = "t"}), R"({"since":"t","projects":[]})");
}

}  // namespace
}  // namespace morvik::ide::loop_views
