// message_agent through the dispatcher. Words for an orchestrator are kept for its next step and
// words for a held helper are kept while it is held, so the addressees here need no terminal.
#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/mcp/message_task.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

// The full answer for words kept until an orchestrator's next step. It is compared whole, so a
// change of wording in delivered_text has to be made here too. `from` is the complete signature,
// such as "Fixer (h3)".
std::string held_for(const Session& s, std::string_view from, std::string_view words) {
  return "Held for " + s.label + "'s next step (" + s.id +
         "): it is coordinating, so it is not interrupted mid-turn (D-024). It arrives in its input as: [from " +
         std::string(from) + "] " + std::string(words);
}

// Adds a repository seat and a helper opened by the main orchestrator to the sessions ToolRig
// brings. The base is built first, which is why the initialisers here can use `shop_path` and the
// constructor can use `context`.
struct MessageRig : ToolRig {
  // Shares both the project of p1 and the repository of the helpers, so it competes with p1 and
  // has to win by the repository rule.
  Session repo_seat{.id = "r1",
                    .role = SessionRole::orchestrator,
                    .project = "Shop",
                    .repo_path = shop_path.string(),
                    .label = "Keeper \u00b7 shop",
                    .level = OrchestratorLevel::repository};
  // Fits two rules at once: m1 opened it, and r1 keeps its repository.
  Session started_by_main{
      .id = "h3", .role = SessionRole::agent, .repo_path = shop_path.string(), .label = "Fixer", .opened_by = "m1"};
  MessageRig() {
    for (const Session& s : {repo_seat, started_by_main}) (void)register_session(*context->sessions, s);
  }
  // Puts in a fresh conduct store, so the pause on Shop is the only conduct the test has. The name
  // given in `by` appears word for word in the expected answers.
  void pause_shop() {
    context->conduct = std::make_shared<ConductStore>();
    (*context->conduct->paused.lock())->emplace("Shop", Pause{.at = 1, .by = "the person"});
  }
};

// Walks down the whole fallback by ending one seat after another: r1, then p1, then m1, until
// nobody is left to answer.
TEST(MessageAgent, AHelperThatNamesNobodyReachesItsOwnOrchestrator) {
  MessageRig rig;
  // The orchestrator that started it comes before its repository's orchestrator.
  EXPECT_EQ(rig.call(rig.started_by_main, "message_agent", R"({"text":"  Tests pass.  "})"),
            held_for(rig.main_seat, "Fixer (h3)", "Tests pass."));
  // The words come in `message` here, and h1 falls to r1 by its repository. The call after it
  // gives both keys and expects `text`.
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"message":"Done."})"),
            held_for(rig.repo_seat, "Helper: shop (h1)", "Done."));
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"first","message":"second"})"),
            held_for(rig.repo_seat, "Helper: shop (h1)", "first"));
  // Two and not three, because the first message went to m1. They stand in the order they were
  // sent.
  const auto kept = pending_session_words(*rig.context, "r1");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].text, "Done.");

  // r1 stays registered but is no longer running, which is enough for the fallback to pass it
  // over.
  mark_session_ended(*rig.context->sessions, "r1", std::nullopt);
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"x"})"), held_for(rig.lead, "Helper: shop (h1)", "x"));
  mark_session_ended(*rig.context->sessions, "p1", std::nullopt);
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"x"})"),
            held_for(rig.main_seat, "Helper: shop (h1)", "x"));
  // The last orchestrator is gone, so the lack of an addressee turns into a refusal that asks for
  // `session`.
  mark_session_ended(*rig.context->sessions, "m1", std::nullopt);
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"x"})"),
            "refused: `session` is required: no orchestrator is running for this project to answer.");
}

// Covers the refusals that come from missing words and from finding the addressee; the answers are
// compared whole, so each case shows which check stopped it.
TEST(MessageAgent, RefusalsBeforeAnythingIsDelivered) {
  MessageRig rig;
  struct Case {
    const Session* caller;
    std::string_view args;
    std::string_view answer;
  };
  for (const Case& c : std::initializer_list<Case>{
           {&rig.helper, R"({"text":"  ","message":""})", "`text` is required: the message's words."},
           {&rig.lead, R"({"text":"hi"})", "`session` is required."},
           {&rig.lead, R"({"text":"hi","session":"p1"})", "That is this session; message another one."},
           {&rig.lead, R"({"text":"hi","session":"Orchestrator \u00b7 Shop"})",
            "There is no session Orchestrator \u00b7 Shop; project_map lists them, by id and by name."},
           {&rig.lead, R"({"text":"hi","session":"h2"})", "Session h2 belongs to another project."},
           {&rig.helper, R"({"text":"hi","session":"Helper: blog"})",
            "There is no session Helper: blog; project_map lists them, by id and by name."},
       })
    EXPECT_EQ(rig.call(*c.caller, "message_agent", c.args), "refused: " + std::string(c.answer)) << c.args;
  // Inboxes the helper's messages could have fallen to, had a refusal come too late.
  EXPECT_TRUE(pending_session_words(*rig.context, "m1").empty());
  EXPECT_TRUE(pending_session_words(*rig.context, "r1").empty());
}

// Goes from one clear match to the two kinds of ambiguity: several ended sessions of one name,
// then several running ones.
TEST(MessageAgent, NamesAreMatchedByLabelOrKeptNameAndARunningSessionIsPreferred) {
  MessageRig rig;
  // Capitals, a leading "The" and the short form "main" all lead to the same seat.
  for (std::string_view name : {"MAIN ORCHESTRATOR", "The Main Orchestrator", "main", "Main orchestrator"})
    EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"x","session":")" + std::string(name) + "\"}"),
              held_for(rig.main_seat, "Helper: shop (h1)", "x"))
        << name;

  // The name is kept in the models store and the session's label stays as it was, so this match
  // goes through `sessions.models`.
  remember_session_choice(rig.context->models, "r1", SessionChoice{.name = "Keeper"});
  EXPECT_EQ(rig.call(rig.main_seat, "message_agent", R"({"text":"x","session":"keeper"})"),
            held_for(rig.repo_seat, "Main orchestrator (m1)", "x"));

  Session night{.id = "n1",
                .role = SessionRole::orchestrator,
                .project = "Shop",
                .label = "Night \u00b7 shift",
                .live = false,
                .level = OrchestratorLevel::project};
  // Copied before any id changes, so all three share a label and differ only in id and in whether
  // they run.
  Session night2 = night, night3 = night;
  night2.id = "n2";
  night3.id = "n3";
  night3.live = true;
  // n3 is held back until the refusal for ended sessions has been seen; once registered, it would
  // settle the name alone.
  for (const Session& s : {night, night2}) (void)register_session(*rig.context->sessions, s);
  EXPECT_EQ(rig.call(rig.main_seat, "message_agent", R"({"text":"x","session":"night: shift"})"),
            "refused: More than one session is called night: shift, none of them running: n1, n2. Name one by its id.");
  (void)register_session(*rig.context->sessions, night3);
  EXPECT_EQ(rig.call(rig.main_seat, "message_agent", R"({"text":"x","session":"night: shift"})"),
            held_for(night3, "Main orchestrator (m1)", "x"));
  // Adds a second running session of the same name. The refusal then lists n3 and n4 and leaves
  // out the ended n1 and n2.
  night.id = "n4";
  night.live = true;
  (void)register_session(*rig.context->sessions, night);
  EXPECT_EQ(rig.call(rig.main_seat, "message_agent", R"({"text":"x","session":"Night \u00b7 Shift"})"),
            "refused: More than one running session is called Night \u00b7 Shift: n3, n4. Name one by its id.");
}

// Two holds and two kinds of sender: a pause seen by a project orchestrator, then a set-aside seen
// by a helper, each with its own way out.
TEST(MessageAgent, WordsKeptForAPausedOrSetAsideSeatSayWhoseWayOutItIs) {
  MessageRig rig;
  rig.pause_shop();
  (void)hold_helper(*rig.context, "h1");
  // The lead is at project level, so the answer offers persons_control with act resume.
  EXPECT_EQ(rig.call(rig.lead, "message_agent", R"({"text":"Carry on.","session":"h1","task":{"title":"Fix login"}})"),
            "Kept for Helper \u00b7 shop (h1): the person paused everyone in Shop, so no new work is handed out. It "
            "gets this when they resume, in the order it was sent. The way out is theirs: Resume everyone in Talk "
            "\u203a Team, or persons_control (act resume) if they ask you to in their own words.");
  // The answer says the words are kept, and this shows that they are.
  EXPECT_EQ(pending_session_words(*rig.context, "h1").size(), 1u);

  (void)hold_helper(*rig.context, "p1");
  record_plain_project(*rig.context->set_aside, "Shop", {.at = 5}, {rig.shop_path.string()});
  // Lifts the pause by removing the conduct store. Left in place, it would be reported ahead of
  // the set-aside.
  rig.context->conduct.reset();
  // A helper can't use persons_control on the person's behalf, so its text ends with ask_person.
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"Stuck.","session":"p1"})"),
            "Kept for Orchestrator \u00b7 Shop (p1): the person has set the orchestrator aside in Shop, so it finishes "
            "the step it is on and takes nothing new until they bring the orchestrator back. It gets this then, in "
            "the order it was sent. The way out is theirs: the \u25d0 on the icon strip brings it back; if it cannot "
            "wait, ask them (ask_person).");
}

// A repository shared by two projects: the one set aside now holds the helper, not the one whose
// orchestrator was set aside once and has been brought back.
TEST(MessageAgent, WordsKeptForAHelperNameTheProjectSetAsideNow) {
  MessageRig rig;
  const Repository shop{.path = rig.shop_path.string(), .name = "shop"};
  // Depot comes first in the list and holds the same repository, so taking the first project that
  // fits would name the wrong one.
  rig.context->projects = std::make_shared<ProjectsStore>(
      rig.dir / "data" / "projects.json", std::vector<Project>{Project{.name = "Depot", .repositories = {shop}},
                                                               Project{.name = "Shop", .repositories = {shop}}});
  // Depot has only a marker, while Shop gets a full record; the answer is expected to follow the
  // record.
  keep_set_aside_marker(*rig.context->set_aside, "Depot", {.at = 2});
  record_plain_project(*rig.context->set_aside, "Shop", {.at = 5}, {rig.shop_path.string()});
  (void)hold_helper(*rig.context, "h1");
  // Sent by the main orchestrator, which is offered act bring-back where the pause test above was
  // offered resume.
  EXPECT_EQ(
      rig.call(rig.main_seat, "message_agent", R"({"text":"Carry on.","session":"h1","task":{"title":"Fix login"}})"),
      "Kept for Helper \u00b7 shop (h1): the person has set the orchestrator aside in Shop, so it finishes the step it "
      "is on and takes nothing new until they bring the orchestrator back. It gets this then, in the order it was "
      "sent. The way out is theirs: the \u25d0 on the icon strip brings it back, or persons_control (act bring-back) "
      "if they ask you to in their own words.");
}

// The same words are sent twice to the same held helper, so the task title is the only thing that
// decides between refusal and delivery.
TEST(MessageAgent, AHelperWhoseLastReportSaidDoneIsGivenNoNewWorkWithoutATask) {
  MessageRig rig;
  // The hold lets the second message be kept without a terminal.
  rig.pause_shop();
  (void)hold_helper(*rig.context, "h1");
  // Marks the last report as done, which is what makes the next words count as new work.
  mark_last_report(*rig.doing_now, "h1", true);
  EXPECT_EQ(rig.call(rig.lead, "message_agent", R"({"text":"Next: the cart.","session":"h1"})"),
            "refused: Not sent: this hands Helper \u00b7 shop new work (its last report said done), so `task.title` is "
            "required: message_agent { session, text, task: { title, readOnly? } }. If it isn't new work (a "
            "thank-you, a stop), give the title of the task it's about.");
  // The refusal comes before delivery, so even a held helper has nothing waiting.
  EXPECT_TRUE(pending_session_words(*rig.context, "h1").empty());
  // The start is enough here, as the full text is compared in the tests above.
  EXPECT_TRUE(
      rig.call(rig.lead, "message_agent", R"({"text":"Next: the cart.","session":"h1","task":{"title":"The cart"}})")
          .starts_with("Kept for Helper"));
}

// The seat is split but no loop is attached, so neither loop rule applies. No title is needed
// either, as the helper has made no report that said done.
TEST(MessageAgent, WithoutALoopASplitSeatMessagesItsHelpersDirectly) {
  MessageRig rig;
  rig.split_talk(rig.lead);
  rig.pause_shop();
  (void)hold_helper(*rig.context, "h1");
  EXPECT_TRUE(
      rig.call(rig.lead, "message_agent", R"({"text":"Go on.","session":"h1"})").starts_with("Kept for Helper"));
}

TEST(MessageAgent, WithALoopASplitSeatIsReachedThroughItAndReachesNoHelper) {
  MessageRig rig;
  rig.split_talk(rig.lead);
  // Gives one fixed answer to whatever it is asked; its line is expected at the end of the
  // helper's answer.
  ScriptedLoop loop([](const loop_host::HostCall&) -> std::optional<LoopReply> {
    return loop_host::LoopAnswer{door::ToolOutput{door::ToolKind::send_to_orchestrator,
                                                  door::AgentOutcome{door::OutcomeDone{.line = "In the digest."}}}};
  });
  // message_agent looks for a loop of the process, so without this the seat would be treated as in
  // the test before.
  loop.attach_to_process();

  // Refused without asking the loop, which is why a single call is counted further down.
  EXPECT_EQ(rig.call(rig.lead, "message_agent", R"({"text":"Go on.","session":"h1"})"),
            "refused: Talk has no tool that reaches a helper: write what should be done with add_task, and the loop "
            "routes it (talk_status says how they stand).");
  EXPECT_EQ(rig.call(rig.helper, "message_agent", R"({"text":"Blocked on the schema.","session":"p1"})"),
            "Kept for Orchestrator \u00b7 Shop's loop: a split seat's Talk is never sent a helper's words; it hears a "
            "digest. Use report for where you stand. The loop: In the digest.");
  // The words went to the loop alone; a copy in the inbox would reach Talk directly.
  EXPECT_TRUE(pending_session_words(*rig.context, "p1").empty());
  const auto calls = loop.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Shows what the loop was handed: the helper as caller, the seat by its talk key, and the words
  // unchanged.
  const auto& sent = std::get<loop_host::CallTool>(calls[0].payload);
  const auto& input = std::get<door::SendToOrchestrator>(sent.call.payload);
  EXPECT_EQ(sent.caller.session, "h1");
  EXPECT_EQ(input.orchestrator, talk_seat_key(rig.lead));
  EXPECT_EQ(input.text, "Blocked on the schema.");
  // Plain words set neither of these two fields.
  EXPECT_FALSE(input.pointer);
  EXPECT_FALSE(input.report);
}

// A helper running in a real terminal: the orchestrator's words are typed into its box, signed.
TEST(MessageAgent, WordsForARunningHelperAreTypedIntoItsBoxSigned) {
  // This rig runs real terminals, so the stores the tool needs are put together by hand.
  test::SessionRig desk;
  ToolStores stores(desk.context);
  const auto shop = desk.dir / "shop";
  testing::make_repository(shop);
  stores.inbox = std::make_shared<InboxStore>();
  desk.context->projects = std::make_shared<ProjectsStore>(
      desk.dir / "data" / "projects.json",
      std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = shop.string(), .name = "shop"}}}});
  // Registered without a terminal, since it only sends.
  const Session lead{.id = "p1",
                     .role = SessionRole::orchestrator,
                     .project = "Shop",
                     .label = "Orchestrator \u00b7 Shop",
                     .level = OrchestratorLevel::project};
  (void)register_session(*desk.context->sessions, lead);
  const Session helper{
      .id = "h1", .role = SessionRole::agent, .repo_path = shop.string(), .agent = AgentKind::claude, .label = "Fixer"};
  const auto run = desk.run_scripted_claude(helper, "box\n");
  // Waits until the input box is drawn. Words sent before that could be typed into a screen that
  // isn't ready, and the outcome would depend on timing.
  ASSERT_TRUE(test::eventually([&] {
    const auto screen = screen_tail_text(*desk.context->terminals, "h1");
    return screen && screen->find("\u2502 >") != std::string::npos;
  }));

  // Names the helper by its label, so the search by name is covered on the way to a real delivery.
  auto args = json::parse(R"({"text":"Next: the cart.","session":"Fixer","task":{"title":"The cart"}})");
  const auto answer = run_builtin_tool(*stores.states(), lead, "message_agent", args->root());
  ASSERT_TRUE(answer) << answer.error();
  // The quoted line has to equal the input checked below, signature included.
  EXPECT_EQ(answer->front().text,
            "Delivered to Fixer (h1). It arrives in its input as: [from Orchestrator: Shop (p1)] Next: the cart.");
  // Stops the test here if nothing was typed, as front() on an empty list is undefined.
  ASSERT_FALSE(run.inputs().empty());
  EXPECT_EQ(run.inputs().front(), "[from Orchestrator: Shop (p1)] Next: the cart.");
  // One delivery, one message event.
  EXPECT_EQ(desk.events_of_kind("message").size(), 1u);
  mark_session_ended(*desk.context->sessions, "p1", std::nullopt);  // it has no terminal to end it
}

}  // namespace
}  // namespace morvik::ide
