// open_session through the dispatcher: scripted agents started as helpers in real worktrees with
// the exact answers, the refusals that start nothing, the route rule, and the main orchestrator's
// operations helper told to the project's orchestrator and kept in the audit log.
#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/mcp/helper_start.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {
namespace {

// Calls open_session through the tool dispatcher, with scripted agent programs in place of the
// real ones, and compares what it answers word for word. A test usually takes the new session's id
// out of the answer, looks that session up in the registry and builds the expected text from it,
// because ids, branches and folders are only settled at the start. The tests also look past the
// answer, at the recorded program runs, the doing-now table, the pending words and the audit file.
// The rig's destructor stops the terminals of the sessions still registered. The last test asks
// the route table directly, without a rig.
struct StartRig : ToolRig {
  StartRig() { hold_context(); }
  ~StartRig() {
    for (const Session& s : sessions_snapshot(*context->sessions))
      if (context->terminals) (void)stop_session_terminal(*context->terminals, s.id);
  }
  // The session the registry holds under `id`.
  Session session(const std::string& id) { return find_session(*context->sessions, id).value(); }
  // The id in "Started {label} as session {id} …".
  static std::string started_id(const std::string& answer) {
    // For "Started X as session s7 on branch b" the search lands on the mark, skips its length and
    // reads up to the next space, giving "s7". An answer without the mark, such as a refusal,
    // gives an empty id, and session() throws on an id the registry does not hold.
    const std::string mark = " as session ";
    const auto at = answer.find(mark);
    if (at == std::string::npos) return {};
    const auto from = at + mark.size();
    return answer.substr(from, answer.find(' ', from) - from);
  }
  // Must stay above `path`: members are initialised in declaration order, and `path` takes its
  // value from `agents`.
  morvik::testing::FakeAgents agents;
  test::ScopedEnv path{"PATH", agents.path_value()};
  // Not registered by the rig. A test registers it when it needs shop to have an orchestrator of
  // its own, since its presence changes who may start helpers there: p1 can until then, and is
  // refused afterwards.
  Session shop_lead{.id = "r1",
                    .role = SessionRole::orchestrator,
                    .project = "Shop",
                    .repo_path = shop_path.string(),
                    .repo_name = "shop",
                    .label = "Orchestrator \u00b7 shop",
                    .level = OrchestratorLevel::repository};
};

// The ending of an answer to a start without a task. A start with a task ends in other words,
// because the task is then already on its way.
constexpr std::string_view k_no_task_note =
    "If it is a new Claude Code folder, the person first answers its trust question in the IDE; read_agent shows "
    "when it is ready for a task.";

// The rows share one rig and run one after another, so a row that started something would still be
// seen by the check of the runs at the end.
TEST(OpenSession, RefusalsStartNothing) {
  StartRig rig;
  // Both values are one past their limit: 61 characters against 60 for a name, 6001 against 6000
  // for a task.
  const std::string long_name(61, 'n');
  const std::string long_task(6001, 't');
  struct Case {
    // Points into the rig, which is declared before the table and so outlives it.
    const Session* caller;
    std::string args;
    std::string refusal;
  };
  // In these raw literals \n stays a backslash and an n, which the JSON parser turns into the line
  // break, so "two\nlines" reaches the tool as two lines. The long values are spliced in by
  // closing the raw literal and adding the rest of the JSON. The first row shows that a helper is
  // not refused by a rule: for it the tool does not exist.
  const std::vector<Case> cases{
      {&rig.helper, R"({"repository":"shop"})", "There is no tool called open_session."},
      {&rig.lead, "{}", "`repository` is required."},
      {&rig.lead, R"({"repository":"nope"})", "There is no repository called \"nope\" in this project. It has: shop."},
      {&rig.lead, R"({"repository":"shop","agent":"copilot"})", "There is no agent called copilot."},
      {&rig.lead, R"({"repository":"shop","role":"Reader"})",
       "There is no role called Reader: a helper is one of build, reader, design, operations."},
      {&rig.lead, R"({"repository":"shop","role":"reader","agent":"gemini"})",
       "A reader is Claude Code or Codex in its own read-only mode; Gemini CLI has none."},
      {&rig.lead, R"({"repository":"shop","role":"design","agent":"codex"})",
       "A design helper is a Claude Code agent; Codex can't be one."},
      {&rig.lead, R"({"repository":"shop","role":"operations","agent":"shell"})",
       "An operations helper is a Claude Code agent on Haiku; Shell can't be one."},
      {&rig.lead, R"({"repository":"shop","name":")" + long_name + "\"}",
       "A helper's name is one short line: 60 characters at most."},
      {&rig.lead, R"({"repository":"shop","name":"two\nlines"})",
       "A helper's name is one short line: 60 characters at most."},
      {&rig.lead, R"({"repository":"shop","role":"operations","model":"sonnet"})",
       "An operations helper runs on Haiku; another model needs `modelReason`, which is kept with it."},
      {&rig.lead, R"({"repository":"shop","agent":"gemini","effort":"high"})",
       "Gemini CLI has no model or effort to choose."},
      {&rig.lead, R"({"repository":"shop","agent":"codex","task":"Fix it"})",
       "A task given at the start is Claude Code's own first message; start Codex and then message it."},
      {&rig.lead, R"({"repository":"shop","task":")" + long_task + "\"}",
       "That task is 6001 characters, more than 6000: keep the work in a record or the plan and tell it to read "
       "that."},
      // The route rule: the main orchestrator hands helpers in a project's repository to its orchestrator.
      {&rig.main_seat, R"({"repository":"shop"})",
       "Refused for the main orchestrator (#18: work is handed through the orchestrators): starting a helper in "
       "shop belongs to Shop's orchestrator. Hand it over: file_goal(project: \"Shop\", title: \"<the work>\", "
       "done_when: \"<what done looks like>\") \u2014 Shop's orchestrator is running, as p1."},
  };
  // The arguments are cut to 80 characters in a failure message, or the row with the long task
  // would print more than 6000.
  for (const Case& c : cases)
    EXPECT_EQ(rig.call(*c.caller, "open_session", c.args), "refused: " + c.refusal) << c.args.substr(0, 80);
  // A project's orchestrator whose repository has an orchestrator of its own hands the helper to it.
  (void)register_session(*rig.context->sessions, rig.shop_lead);
  // The same caller and arguments start a helper when r1 is not registered, as the split seat test
  // shows once its loop is gone. Only the registration just above makes the difference.
  EXPECT_EQ(rig.call(rig.lead, "open_session", R"({"repository":"shop"})"),
            "refused: Refused for Shop's orchestrator (#18: work is handed through the orchestrators): starting a "
            "helper in shop belongs to shop's own orchestrator, which is running as \"r1\". Hand it over: "
            "file_goal(repository: \"shop\", title: \"<the work>\", done_when: \"<what done looks like>\").");
  // Comes after the table and the r1 case, so it covers both.
  EXPECT_TRUE(rig.agents.runs().empty()) << "a refusal started a program";
}

// Covers the three shapes of a successful answer: a worktree with a task, a worktree without one,
// and a reader in the checkout. Each expected text is put together from the registered session.
TEST(OpenSession, StartsScriptedHelpersInTheirOwnWorktrees) {
  StartRig rig;
  // A build helper with a name and a task whose first lines are blank.
  const std::string answer =
      rig.call(rig.lead, "open_session",
               R"({"repository":"shop","name":"Login fixer","task":"\n  \nFix the login\nthen test"})");
  const Session helper = rig.session(StartRig::started_id(answer));
  ASSERT_TRUE(helper.worktree) << answer;
  EXPECT_EQ(answer, "Started Claude Code \u00b7 shop as session " + helper.id + " on branch " + *helper.branch +
                        " in its own worktree, " + helper.cwd +
                        ", acting as the person's usual sign-in. Its task was given at its start, as Claude Code's "
                        "own first message: the app holds it until it is ready \u2014 for a new folder, until the "
                        "person has answered its trust question in the IDE \u2014 so nothing is typed into that "
                        "question. read_agent shows when it has begun.");
  // The session keeps both places: repo_path is the repository it was asked for, while cwd is its
  // own worktree.
  EXPECT_EQ(helper.opened_by, "p1");
  EXPECT_EQ(helper.repo_path, rig.shop_path.string());
  const auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // Both sides are resolved first, so a temporary folder reached through a symbolic link does not
  // make equal folders compare as different.
  EXPECT_EQ(std::filesystem::weakly_canonical(run->cwd), std::filesystem::weakly_canonical(helper.cwd));
  // Looks for one whole argument equal to this text, not for a part of one. The task "\n  \nFix
  // the login\nthen test" has lost its blank first lines, kept its second line of text and gained
  // the sender's prefix.
  EXPECT_NE(std::ranges::find(run->args, "[from Orchestrator: Shop (p1)] Fix the login\nthen test"), run->args.end())
      << "the task is not its first message";
  EXPECT_EQ(session_model_choice(rig.context->models, helper.id)->name, "Login fixer");
  // Only the first line that is not blank is noted, so "then test" is missing here although the
  // agent received it.
  EXPECT_EQ(rig.doing_now->lock_anyway()->at(helper.id), DoingNow{.line = "Fix the login"});

  // An operations helper runs on Haiku; a Codex reader reads in the checkout itself.
  const std::string ops = rig.call(rig.lead, "open_session", R"({"repository":"shop","role":"operations"})");
  const Session operations = rig.session(StartRig::started_id(ops));
  EXPECT_EQ(ops, "Started Operations \u00b7 shop as session " + operations.id + " on branch " + *operations.branch +
                     " in its own worktree, " + operations.cwd + ", on haiku, acting as the person's usual sign-in. " +
                     std::string(k_no_task_note));
  // Without a task the tool notes an empty string, so the entry exists and is blank; at() would
  // throw if there were none.
  EXPECT_EQ(rig.doing_now->lock_anyway()->at(operations.id), DoingNow{});
  const std::string reader =
      rig.call(rig.lead, "open_session", R"({"repository":"shop","role":"reader","agent":"codex"})");
  const Session read = rig.session(StartRig::started_id(reader));
  // A reader gets no worktree, so the answer names the checkout and no branch.
  EXPECT_EQ(reader, "Started " + read.label + " as session " + read.id + " reading in " + rig.shop_path.string() +
                        ", in its app's own read-only mode, acting as the person's usual sign-in. " +
                        std::string(k_no_task_note));
  // The tool writes this note for Claude Code sessions alone, so a Codex reader has no entry at
  // all, unlike the blank one of the operations helper above.
  EXPECT_FALSE(rig.doing_now->lock_anyway()->contains(read.id)) << "only Claude Code's task is noted";
  // A repository's orchestrator without `repository` starts in its own.
  (void)register_session(*rig.context->sessions, rig.shop_lead);
  // The same empty arguments are refused for p1 with "`repository` is required."; r1 is tied to
  // one repository, which fills the gap.
  const std::string own = rig.call(rig.shop_lead, "open_session", "{}");
  EXPECT_EQ(rig.session(StartRig::started_id(own)).opened_by, "r1") << own;
}

TEST(OpenSession, ASplitSeatStartsNoHelperWhileALoopIsAttached) {
  StartRig rig;
  // Being a split seat is not enough for the refusal: the tool also asks whether the process has a
  // loop to send to. The two halves of this test differ only in that.
  rig.split_talk(rig.lead);
  {
    // Lives in its own block because the start further down counts on the loop being gone once the
    // block ends.
    ScriptedLoop loop([](const loop_host::HostCall&) -> std::optional<LoopReply> { return std::nullopt; });
    loop.attach_to_process();
    EXPECT_EQ(rig.call(rig.lead, "open_session", R"({"repository":"shop","task":"Fix it"})"),
              "refused: Talk starts no helper: write what should be done with add_task (for: a new helper of the "
              "role), and the loop starts it once it is authorised.");
    EXPECT_TRUE(rig.agents.runs().empty()) << "the refusal started a program";
    // The tool refuses by itself, without putting a question to the loop, so the scripted reply is
    // never used.
    EXPECT_TRUE(loop.calls().empty());
  }
  // With no loop attached the split seat starts its helper itself.
  const std::string answer = rig.call(rig.lead, "open_session", R"({"repository":"shop"})");
  EXPECT_TRUE(answer.starts_with("Started Claude Code \u00b7 shop as session ")) << answer;
}

// Goes through the three outcomes for main's operations helper in turn: started and told, started
// and only audited, and refused by policy. The order matters, because each step builds on what the
// one before left in the registry and the audit file.
TEST(OpenSession, MainsOperationsHelperIsToldToTheProjectAndAudited) {
  StartRig rig;
  // Reads the file anew on each call, so a later check also sees the entries added since.
  const auto audit = [&] { return morvik::testing::read_file(rig.dir / "data" / "audit.jsonl"); };
  // The task opens with blank lines and uses \r\n, yet the note below must say "Free the disk"
  // with no stray carriage return. The person's words are padded with spaces, which the note must
  // drop.
  const std::string args =
      R"({"repository":"shop","role":"operations","task":"\r\n\nFree the disk\r\nthen report","persons_words":"  clear it  "})";
  const std::string answer = rig.call(rig.main_seat, "open_session", args);
  const Session helper = rig.session(StartRig::started_id(answer));
  ASSERT_EQ(helper.label, "Operations \u00b7 shop") << answer;
  // Checks the seam too: the hand-over line follows the ordinary answer after a single line break.
  EXPECT_TRUE(answer.ends_with(". read_agent shows when it has begun.\nShop's orchestrator (p1) is told.")) << answer;
  // One text is expected in two places, as the message kept for p1 and as the words of the audit
  // entry.
  const std::string note =
      "[automatic, #18] Main orchestrator (m1) started an operations helper in shop: Operations "
      "\u00b7 shop (" +
      helper.id +
      "). Why, in its task's first line: Free the disk. The person's words: \u201cclear it\u201d. "
      "This is main's one direct act in a project; it is in the audit log.";
  const auto kept = pending_session_words(*rig.context, "p1");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, note);
  // Parsing the whole file as one JSON value works only while it holds a single entry, so this
  // also proves that the start was audited once.
  const auto line = nlohmann::json::parse(audit());
  EXPECT_EQ(line["tool"], "open_session");
  EXPECT_EQ(line["session"], "m1");
  EXPECT_EQ(line["verdict"], "main's operations helper started");
  EXPECT_EQ(line["words"], note);

  // With the project's orchestrator ended, the act is only audited.
  remove_session(*rig.context->sessions, "p1");
  // With p1 gone the helper is still started; only the telling falls away. No task is given, so
  // the note has to say that as well.
  const std::string alone = rig.call(rig.main_seat, "open_session", R"({"repository":"shop","role":"operations"})");
  EXPECT_TRUE(alone.ends_with("\nShop's orchestrator is not running; this is in the audit log for it.")) << alone;
  // Searched as plain text because the file now holds two entries and no longer parses as one
  // value.
  EXPECT_NE(audit().find("(no task given)"), std::string::npos);

  // The policy may keep the main orchestrator out of projects: then it is handed over like any helper.
  morvik::testing::write_file(rig.dir / "data" / "policy.json", R"({"mainOperationsInProjects":false})");
  // The policy file written just above takes effect on the next call of the same rig. As p1 was
  // removed earlier, the advice ends with the orchestrator not running, where the refusal table
  // expects "running, as p1".
  EXPECT_EQ(rig.call(rig.main_seat, "open_session", R"({"repository":"shop","role":"operations"})"),
            "refused: Refused for the main orchestrator (#18: work is handed through the orchestrators): starting an "
            "operations helper in shop belongs to Shop's orchestrator. Hand it over: file_goal(project: \"Shop\", "
            "title: \"<the work>\", done_when: \"<what done looks like>\") \u2014 Shop's orchestrator is not running: "
            "the IDE starts it, or keeps the goal until it runs.");
}

// Asks for verdicts on bare values, with no sessions or files, so a failure here lies in the route
// table and not in the tool around it.
TEST(OpenSession, RouteTableVerdicts) {
  struct Case {
    RouteSeat seat;
    RouteAct act;
    // Printed through int{} below, since a std::uint8_t goes to a stream as a character.
    std::uint8_t situation;
    RouteVerdict verdict;
  };
  // Several rows differ in one value only. In situation 5 main may start operations directly,
  // while another helper goes to the project; in situation 4 a project's orchestrator may stop a
  // helper, but starting one goes to the repository.
  for (const Case& c : std::vector<Case>{
           {RouteSeat::main, RouteAct::start_operations, 5, RouteVerdict::main_direct},
           {RouteSeat::main, RouteAct::start_helper, 5, RouteVerdict::to_project},
           {RouteSeat::main, RouteAct::start_helper, 0, RouteVerdict::allowed},
           {RouteSeat::project, RouteAct::start_helper, 0, RouteVerdict::allowed},
           {RouteSeat::repository, RouteAct::start_helper, 0, RouteVerdict::not_given},
           {RouteSeat::project, RouteAct::stop_helper, 4, RouteVerdict::allowed},
           {RouteSeat::project, RouteAct::start_helper, 4, RouteVerdict::to_repository},
           {RouteSeat::repository, RouteAct::start_operations, 1, RouteVerdict::allowed},
           {RouteSeat::repository, RouteAct::start_helper, 2, RouteVerdict::not_given},
           {RouteSeat::helper, RouteAct::start_helper, 6, RouteVerdict::not_given},
       })
    EXPECT_EQ(route_verdict(c.seat, c.act, c.situation), c.verdict)
        << static_cast<int>(c.seat) << " " << static_cast<int>(c.act) << " " << int{c.situation};
}

}  // namespace
}  // namespace morvik::ide
