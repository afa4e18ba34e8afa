// The proposal tools through the dispatcher: each proposal is one change card holding the change
// the inbox will carry out, and each refusal proposes nothing.
#include <gtest/gtest.h>

#include "ide/accounts/accounts_store.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Runs the proposal tools against a rig whose inbox, projects, accounts and repositories live
// under one test folder. Each test calls a tool as a chosen session, then compares the answer text
// with the cards left in the inbox. The constructor shapes the starting state the expected answers
// depend on: Shop holds shop and api, and shop uses api. The cases of a test share one rig, so
// cards and session changes carry over from one call to the next.
struct ProposalRig : ToolRig {
  ProposalRig() {
    inbox->file = dir / "data" / "inbox.jsonl";
    projects_context->store = context->projects;
    projects_context->data_folder = context->data_folder;
    projects_context->worktree_folder = dir / "wt";
    context->accounts = read_accounts_file(dir / "data" / "accounts.json", dir / "data" / "accounts");
    api_path = dir / "api";
    testing::make_repository(api_path);
    (void)context->projects->change([&](std::vector<Project>& projects) -> std::expected<void, std::string> {
      // The new entry goes last, so index 0 is still shop when the next line gives it its link.
      // With api added, Shop has two repositories, which is the 2 that later reach counts start
      // from.
      projects[0].repositories.push_back({.path = api_path.string(), .name = "api"});
      // This link gives the unlink case something to remove. It is also what makes linking shop to
      // api a duplicate and linking api to shop a circle.
      projects[0].repositories[0].uses = {"api"};
      return {};
    });
  }
  // Reads the inbox anew on each call. The tests rely on the order: the first proposal is at index
  // 0 and the latest is at the back.
  std::vector<Stored> cards() { return inbox_items_sorted(*inbox); }
  std::filesystem::path api_path;
};

TEST(ProposalTools, EachProposalIsOneChangeCardHoldingItsChange) {
  ProposalRig rig;
  // Blog can be proposed for removal only while no agent works in it. With h2 still live, the
  // remove_project case below would be refused, as the next test shows.
  mark_session_ended(*rig.context->sessions, "h2", 0);
  struct Case {
    const Session* caller;
    std::string tool;
    std::string args;
    // Compared as a whole, so a field left out of a case must also be left at its default by the
    // tool.
    StoredChange change;
    // What the answer says after the quoted question; it differs by tool, so it is spelled out per
    // case.
    std::string tail;
  };
  const std::string shop = rig.shop_path.string();
  // The arguments differ from the stored names in case or spacing, and the cards must hold the
  // stored form: " Docs " becomes Docs, "blog" becomes Blog, "API" becomes api and "SHOP" becomes
  // shop. Only the account case joins repository and project in its name, as "shop in Shop".
  const std::vector<Case> cases{
      {&rig.lead,
       "create_project",
       R"({"name":" Docs "})",
       {.action = "project", .project = "Docs", .source = "Docs", .name = "Docs"},
       " Nothing changes until they tap Approve."},
      {&rig.main_seat,
       "remove_project",
       R"({"project":"blog"})",
       {.action = "project-remove", .project = "Blog", .source = "Blog", .name = "Blog", .reach_before = 1},
       " Nothing changes until they tap Approve. The repositories themselves are untouched either way."},
      {&rig.lead,
       "link_repositories",
       R"({"repository":"shop","uses":"API","linked":false})",
       {.action = "unlink", .project = "Shop", .source = "api", .path = shop, .name = "shop"},
       " It is recorded when they tap Approve."},
      {&rig.lead,
       "choose_account",
       R"({"account":"codex","repository":"SHOP"})",
       {.action = "account", .project = "Shop", .path = shop, .name = "shop in Shop", .account = "codex"},
       " Agents started after their tap act as it; nothing running changes."},
  };
  for (const Case& c : cases) {
    const std::string answer = rig.call(*c.caller, c.tool, c.args);
    const Stored card = rig.cards().back();
    // The id and question are taken from the card itself, so this checks that the answer and the
    // card agree without fixing each question's wording.
    EXPECT_EQ(answer, "Proposed to the person (" + card.id + "): \"" + card.question + "\"" + c.tail) << c.tool;
    EXPECT_EQ(card.kind, "change");
    // Stops the test here, because the lines below read through the optional.
    ASSERT_TRUE(card.change) << c.tool;
    StoredChange expected = c.change;
    if (c.tool == "choose_account") {
      EXPECT_TRUE(card.change->source.starts_with("Codex \u00b7 ")) << card.change->source;
      // Only the start of the account's source is fixed. Copying the rest into the expected value
      // lets the comparison below still cover each other field.
      expected.source = card.change->source;
    }
    EXPECT_EQ(*card.change, expected) << c.tool;
  }
  // The one question checked word for word; index 0 is the create_project card, the first one
  // proposed.
  EXPECT_EQ(rig.cards()[0].question, "Start a new project called Docs?");
}

TEST(ProposalTools, RefusalsProposeNothing) {
  ProposalRig rig;
  // Changes the rig's own copy of the helper. The registered h1 stays where it was, so the Blog
  // refusal below names h2 and h9 but not h1.
  rig.helper.repo_path = rig.blog_path.string();
  (void)register_session(*rig.context->sessions,
                         Session{.id = "h9", .repo_path = rig.blog_path.string(), .label = "Helper \u00b7 blog"});
  struct Case {
    const Session* caller;
    const char* tool;
    const char* args;
    // Held without the "refused: " that the loop puts in front.
    std::string refusal;
  };
  // Names match whatever their case, yet the refusal repeats the caller's spelling: "sHOP"
  // collides with Shop and is quoted as typed. The three link cases rest on shop using api:
  // linking it again is a duplicate, the reverse is a circle, and unlinking the reverse finds
  // nothing. An unknown session, h7, is told apart from h2, which exists in another project.
  for (const Case& c : std::initializer_list<Case>{
           {&rig.helper, "create_project", R"({"name":"Docs"})", "There is no tool called create_project."},
           {&rig.lead, "create_project", R"({"name":"sHOP"})",
            "There is already a project called \"sHOP\". Nothing was proposed."},
           {&rig.main_seat, "remove_project", R"({"project":"Blog"})",
            "Blog has agents working in it (h2, h9); it cannot be removed until they stop. Nothing was proposed."},
           {&rig.lead, "link_repositories", R"({"repository":"shop","uses":"api"})",
            "shop uses api already. Nothing was proposed."},
           {&rig.lead, "link_repositories", R"({"repository":"api","uses":"shop"})",
            "shop already uses api, so api cannot use it back: work lands provider first. Nothing was proposed."},
           {&rig.lead, "link_repositories", R"({"repository":"api","uses":"shop","linked":false})",
            "api does not use shop already. Nothing was proposed."},
           {&rig.lead, "choose_account", R"({"account":"nobody"})",
            "There is no account nobody; list_accounts names them."},
           {&rig.lead, "choose_account", R"({"account":"claude","repository":"web"})",
            "There is no repository called \"web\" in \"Shop\"."},
           {&rig.lead, "add_repository", R"({"sources":[]})", "`source` is required."},
           {&rig.lead, "switch_account", R"({"session":"h7","account":"claude"})", "There is no session h7."},
           {&rig.lead, "switch_account", R"({"session":"h2","account":"claude"})",
            "Session h2 belongs to another project."},
       })
    EXPECT_EQ(rig.call(*c.caller, c.tool, c.args), "refused: " + c.refusal) << c.tool << c.args;
  // The path is known only at run time, so this case cannot sit in the table. One side is a name
  // and the other a path; both must resolve to the same repository for the refusal to appear.
  const std::string self = R"({"repository":"shop","uses":")" + rig.shop_path.string() + "\"}";
  EXPECT_EQ(rig.call(rig.lead, "link_repositories", self),
            "refused: A repository does not use itself. Nothing was proposed.");
  // Checked once after all the calls, so a card left by any one of them fails the test.
  EXPECT_TRUE(rig.cards().empty());
}

TEST(ProposalTools, SwitchAccountChecksTheRequestAndAlwaysRefusesIt) {
  ProposalRig rig;
  // A copy under a new id that keeps the helper's label, so the refusals for h1 and h5 both say
  // "Helper · shop". Only h5 is given an agent kind.
  Session claude = rig.helper;
  claude.id = "h5";
  claude.agent = AgentKind::claude;
  (void)register_session(*rig.context->sessions, claude);
  EXPECT_EQ(rig.call(rig.lead, "switch_account", R"({"session":"h1","account":"claude"})"),
            "refused: Helper \u00b7 shop runs no vendor's agent.");
  // The account fits the agent and the session is live, so the request passes those checks and
  // meets the general refusal.
  EXPECT_EQ(rig.call(rig.lead, "switch_account", R"({"session":"h5","account":"claude"})"),
            "refused: This build doesn't carry an agent on as another account with the same service. When an account "
            "reaches its limit, the agent waits until the limit refills.");
  EXPECT_TRUE(
      rig.call(rig.lead, "switch_account", R"({"session":"h5","account":"codex"})").find("not a Claude Code one") !=
      std::string::npos);
  // Once it has ended nothing of it runs, so nothing waits for a limit to refill; what is wrong
  // with the account is still said first.
  mark_session_ended(*rig.context->sessions, "h5", 0);
  // The same request as before the session ended now gets a different reason: the ended check
  // comes ahead of the general refusal, and the account check ahead of both.
  EXPECT_EQ(rig.call(rig.lead, "switch_account", R"({"session":"h5","account":"claude"})"),
            "refused: Helper \u00b7 shop has ended, so there is nothing running to carry on as another account.");
  EXPECT_TRUE(
      rig.call(rig.lead, "switch_account", R"({"session":"h5","account":"codex"})").find("not a Claude Code one") !=
      std::string::npos);
  EXPECT_TRUE(rig.cards().empty());
}

TEST(ProposalTools, AddingRepositoriesSaysWhatArrivesAndFailsOneSourceAtATime) {
  ProposalRig rig;
  const auto docs = rig.dir / "docs";
  testing::make_repository(docs);
  // Three sources with three outcomes: docs can be proposed, 4 is not text, and shop is in the
  // project already.
  const std::string answer =
      rig.call(rig.lead, "add_repository",
               R"({"sources":[")" + docs.string() + R"(", 4, ")" + rig.shop_path.string() + R"("]})");
  const auto cards = rig.cards();
  ASSERT_EQ(cards.size(), 1u) << answer;
  ASSERT_TRUE(cards[0].change);
  EXPECT_EQ(cards[0].change->action, "add");
  // Shop and api make 2 before; docs makes 3 after. The sources that were not proposed do not
  // count.
  EXPECT_EQ(cards[0].change->reach_before, 2u);
  EXPECT_EQ(cards[0].change->reach_after, 3u);
  EXPECT_TRUE(cards[0].change->arrival);
  // The first blank line divides the card's answer from the sources that failed, so the card's
  // part must hold no blank line of its own.
  const auto pieces = answer.find("\n\n");
  ASSERT_NE(pieces, std::string::npos) << answer;
  const std::string first = answer.substr(0, pieces);
  EXPECT_TRUE(first.starts_with("Proposed to the person (" + cards[0].id + "): \"" + cards[0].question +
                                "\" Nothing changes until they tap Approve; their answer arrives in your input "
                                "beginning with [from the person].\n- "))
      << first;
  EXPECT_TRUE(first.ends_with("\n- Agents in \"Shop\" could then work in 3 repositories instead of 2.")) << first;
  // The 2 skips both newlines. The text starts straight away with shop's path, so the number 4
  // gets no piece ahead of it.
  EXPECT_TRUE(answer.substr(pieces + 2).starts_with(rig.shop_path.string() + ": ")) << answer;
  EXPECT_TRUE(answer.ends_with(" Nothing was proposed.")) << answer;
}

// The person approved a request naming two sources: the one that could be proposed is added with
// the request's approval, and the one that could not is still told, beside that approval.
TEST(ProposalTools, ASourceThatFailedIsToldBesideTheApprovalOfTheOthers) {
  ProposalRig rig;
  const auto docs = rig.dir / "docs";
  testing::make_repository(docs);
  // This folder is never created, which is what makes the source fail.
  const std::string missing = (rig.dir / "nowhere").string();
  const std::string answer =
      rig.route("p1", "add_repository", R"({"sources":[")" + missing + R"(",")" + docs.string() + R"("]})");
  const auto cards = rig.cards();
  ASSERT_EQ(cards.size(), 1u) << answer;
  ASSERT_TRUE(cards[0].answer) << answer;
  // The missing folder was named first but is told last, after the approval. A single newline
  // joins the two here, not the blank line used when a card still waits for its answer.
  EXPECT_EQ(answer,
            *cards[0].answer + "\n" + missing + ": There is no folder at " + missing + ". Nothing was proposed.");
  EXPECT_TRUE(answer.starts_with("Approved with the request that led to it: ")) << answer;
  const auto shop = find_project(rig.context->projects.get(), "Shop");
  ASSERT_TRUE(shop);
  // Shop, api and docs: the approved source is already in the project when the call returns, and
  // the missing one added nothing.
  EXPECT_EQ(shop->repositories.size(), 3u);
}

}  // namespace
}  // namespace morvik::ide
