// The agents' board tools: who may act on which item, what each tool answers, and the refusals
// they read, over a real board file.
#include "ide/board/board_tools.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "ide/board/board_commands.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Sets up a board in a temporary folder, two projects with one repository each, and five sessions
// to call the tools as. The members are initialised before the constructor body runs, so the body
// can use the sessions declared below it. `reach` is declared after `dir` and is therefore
// released first.
struct ToolRig {
  ToolRig() {
    reach->board = load_board(dir / "data" / "board.jsonl");
    reach->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = "/src/shop", .name = "shop"}}},
                             Project{.name = "Blog", .repositories = {{.path = "/src/blog", .name = "blog"}}}});
    reach->inbox = std::make_shared<InboxStore>();
    // `board_assign` finds its target in the registry, so a session that is not registered could
    // not be given work.
    for (const Session& s : {shop, blog, helper, other, lead}) EXPECT_TRUE(register_session(*reach->sessions, s));
  }
  // Folds answer and refusal into one text, marking a refusal with "refused: ", so that both can
  // be compared as strings. `args` must be valid JSON, because the parse result is dereferenced
  // without a test.
  std::string call(const Session& caller, std::string_view tool, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    auto answer = run_board_tool(*reach, caller, tool, parsed->root());
    return answer ? *answer : "refused: " + answer.error();
  }
  testing::TempDir dir;
  std::shared_ptr<BoardReach> reach = std::make_shared<BoardReach>();
  Session shop{.id = "p1",
               .role = SessionRole::orchestrator,
               .project = "Shop",
               .label = "Shop lead",
               .level = OrchestratorLevel::project};
  Session blog{.id = "p2",
               .role = SessionRole::orchestrator,
               .project = "Blog",
               .label = "Blog lead",
               .level = OrchestratorLevel::project};
  // The agents carry a repository path and no project name, so the path is what ties this one to
  // Shop and the next one to Blog.
  Session helper{.id = "h1", .role = SessionRole::agent, .repo_path = "/src/shop", .label = "Helper"};
  Session other{.id = "h2", .role = SessionRole::agent, .repo_path = "/src/blog", .label = "Blog helper"};
  Session lead{.id = "m1", .role = SessionRole::orchestrator, .label = "Main", .level = OrchestratorLevel::main};
};

// Follows w1 from being added, through being given and moved, to being taken back. The steps build
// on each other, and the table of refusals at the end needs w1 on Shop's board with no owner.
TEST(BoardTools, AnOrchestratorsBoardAndTheWorkGivenToAnAgent) {
  ToolRig rig;
  EXPECT_EQ(rig.call(rig.helper, "board_read"), "The work given to you is empty.");
  EXPECT_EQ(rig.call(rig.shop, "board_read"), "Your board is empty.");
  const std::string added =
      rig.call(rig.shop, "board_add", R"({"title":"  Fix the cart ","work":{"kind":"ideRelease"}})");
  // Compares the first line alone; the item's JSON follows it, and the next check looks just at
  // how that begins.
  EXPECT_EQ(added.substr(0, added.find('\n')), R"(On your board as w1, up next. It goes to {"to":"main"}.)");
  EXPECT_NE(added.find("\n[\n  {\n    \"id\": \"w1\","), std::string::npos) << added;
  EXPECT_EQ(rig.call(rig.shop, "board_assign", R"({"id":"w1","session":"h2"})"),
            "refused: Session h2 belongs to another project.");
  // The main orchestrator looks after every project, and every project's lead may hand work up to it.
  EXPECT_EQ(rig.call(rig.shop, "board_assign", R"({"id":"w1","session":"m1"})"),
            "w1 is given to Main. Tell them with message_agent.");
  // The spaces around the id show that it is trimmed. The item passes straight from Main to
  // Helper, without being taken back in between.
  EXPECT_EQ(rig.call(rig.shop, "board_assign", R"({"id":"w1","session":" h1 "})"),
            "w1 is given to Helper. Tell them with message_agent.");
  const std::string given = rig.call(rig.helper, "board_read");
  EXPECT_EQ(given.substr(0, given.find('\n')), "The work given to you, 1 item:");
  // Sends both waiting arguments; the check that follows shows that the card is kept and the
  // reason dropped.
  EXPECT_EQ(
      rig.call(rig.helper, "board_move", R"({"id":"w1","status":"Needs you","waitingOnCard":"q1","waitingOn":"x"})"),
      "w1 moved from Waiting to NeedsYou.");
  EXPECT_EQ(std::get<WaitingOnCard>(*find_board_item(*rig.reach->board, "w1")->waiting_on).card, "q1");
  // With no `session` the owner is cleared, which is why the table below can expect Helper to be
  // refused on w1.
  EXPECT_EQ(rig.call(rig.shop, "board_assign", R"({"id":"w1"})"), "w1 is taken back; no one has it.");

  // One refused call: who makes it, the tool, its arguments, and the refusal without the "refused:
  // " that `call` puts in front.
  struct Case {
    const Session* caller;
    const char* tool;
    const char* args;
    const char* text;
  };
  // Each call here is refused, so no case alters the board for the next. Some pin the order of the
  // checks: a blank id beside the status "Quiet" is answered about the id, as that is read first.
  // "needs you" fails the word match in the tool, while "Quiet" passes it and gets the board's own
  // refusal.
  for (const Case& c : std::vector<Case>{
           {&rig.helper, "board_list", "{}", "There is no tool called board_list."},
           {&rig.helper, "board_add", R"({"title":"t","work":{"kind":"ideRelease"}})",
            "Only an orchestrator has a board of its own; an agent reads the work given to it with board_read."},
           {&rig.helper, "board_move", R"({"id":"w1","status":"Working"})",
            "Work item w1 is not on your board nor given to you, so it is not yours to change."},
           {&rig.blog, "board_move", R"({"id":"w1","status":"Working"})",
            "Work item w1 is not on your board, so it is not yours to change."},
           {&rig.shop, "board_move", R"({"id":"w9","status":"Working"})",
            "There is no work item w9; board_read lists yours."},
           {&rig.shop, "board_move", R"({"id":"w1","status":"needs you"})",
            "`status` is one of: Starting, Working, Waiting, Needs you, Blocked, Finished, Landed, Stopped, Paused. An "
            "item is never Quiet: queued is Waiting."},
           {&rig.shop, "board_move", R"({"id":"w1","status":"Quiet"})",
            "an item is never Quiet: queued and not begun is Waiting (\"waiting for room\"), under \"next\""},
           {&rig.shop, "board_move", R"({"id":" ","status":"Quiet"})", "`id` is required."},
           {&rig.shop, "board_add", R"({"title":"t"})", "`work` is required: { \"kind\": \"engine\" }, for one."},
           {&rig.shop, "board_add", R"({"title":"t","work":{"kind":"ideRelease"},"parent":"w7"})",
            "There is no work item w7 to come from."},
           {&rig.shop, "board_evidence", R"({"id":"w1","commit":null})",
            "no evidence was given: a commit, a test run or pictures"},
           {&rig.shop, "board_pick", R"({"id":"w1"})",
            "`answer` is required: the id (q…) of the card the person answered. A pick is theirs: ask them with "
            "ask_person, then record their answer here."},
           {&rig.shop, "board_pick", R"({"id":"w1","answer":"q9"})", "There is no card q9 in Needs you."},
       })
    EXPECT_EQ(rig.call(*c.caller, c.tool, c.args), std::string("refused: ") + c.text) << c.tool << " " << c.args;
  // A null `work` is present, so it gets a different refusal from the missing one in the table.
  // Only the start is compared, since the rest is the reader's own error text.
  EXPECT_TRUE(rig.call(rig.shop, "board_add", R"({"title":"t","work":null})")
                  .starts_with("refused: `work` is not a kind of work this board knows ("));
}

// Takes one item through evidence, investigation and pick. The steps run in order on the same w1.
TEST(BoardTools, EvidenceInvestigationAndThePersonsPick) {
  ToolRig rig;
  // An ASSERT, because everything after it needs w1 to exist.
  ASSERT_NE(rig.call(rig.shop, "board_add", R"({"title":"Why is it slow","work":{"kind":"ideRelease"}})").find("w1"),
            std::string::npos);
  // `tests` is sent as null and `commit` is left out; both come back as null beside the pictures.
  EXPECT_EQ(rig.call(rig.shop, "board_evidence", R"({"id":"w1","pictures":"shots","tests":null})"),
            "w1 now carries its evidence.\n{\n  \"commit\": null,\n  \"tests\": null,\n  \"pictures\": \"shots\"\n}");
  // A negative count fails the typed read, so the refusal comes from the tool before the evidence
  // is recorded.
  EXPECT_TRUE(rig.call(rig.shop, "board_evidence", R"({"id":"w1","tests":{"passed":-1,"failed":0,"suite":"u"}})")
                  .starts_with("refused: The evidence could not be read ("));

  const std::string investigating =
      rig.call(rig.shop, "board_investigate", R"({"id":"w1","findings":"two causes","outputs":["", 3, " a.md "]})");
  // The first colon from position 10 on is at index 22, right after "w1 is an investigation", so
  // the cut keeps exactly those words.
  EXPECT_EQ(investigating.substr(0, investigating.find(':', 10)), "w1 is an investigation");
  EXPECT_NE(investigating.find("Investigating until the person picks"), std::string::npos);
  // The empty text and the number 3 are dropped, and " a.md " is stored trimmed.
  EXPECT_EQ(find_board_item(*rig.reach->board, "w1")->outputs, std::vector<std::string>{"a.md"});

  (*rig.reach->inbox->cards.lock())->push_back(Stored{.id = "q1", .from_session = "p1"});
  // The card exists by now but has no answer, which is refused in other words than the unknown
  // card q9 in the test above.
  EXPECT_EQ(rig.call(rig.shop, "board_pick", R"({"id":"w1","answer":"q1"})"),
            "refused: q1 has not been answered yet, so there is no pick to record. Wait for the person's answer.");
  (*rig.reach->inbox->cards.lock())->back().answer = "  the second  ";
  // The answer is set on the card with spaces around it and appears trimmed, both in this text and
  // in the stored pick below.
  EXPECT_EQ(rig.call(rig.shop, "board_pick", R"({"id":"w1","answer":"q1"})"),
            "w1 is picked by the person (q1: \"the second\"), and up next: plan the build from it.");
  EXPECT_EQ(find_board_item(*rig.reach->board, "w1")->picked, "q1: the second");
}

}  // namespace
}  // namespace morvik::ide
