// request_landing through the dispatcher on real git: the landing card with its scope and the heads
// of the branches it covers, the refusals that ask nothing, and the landing made at once on the
// person's landing grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/clock.hpp"
#include "ide/inbox/away.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Adds two Shop helpers to the common rig: w1, whose branch is one commit ahead of main, and w2,
// whose branch equals main. Scopes that cover both therefore still find work on one branch only.
struct LandingRig : ToolRig {
  LandingRig() {
    checkpoints_file = dir / "data" / "checkpoints.json";
    fill_landing();
    register_session(*context->sessions, worker("w1", "cart.txt"));
    register_session(*context->sessions, worker("w2", ""));
  }
  // A helper of Shop in a worktree of its own, on morvik/<id>, with one commit adding `file` when
  // one is named.
  Session worker(const std::string& id, const std::string& file) {
    // The id names both the folder and the branch, so an id can be used once per rig: git refuses
    // to create a branch that exists.
    const auto tree = dir / "worktrees" / id;
    testing::sh_ok("git worktree add -q -b morvik/" + id + " " + tree.string(), shop_path);
    // The commit is made inside the worktree, so it moves only the helper's branch and leaves main
    // behind it. The file holds the id and a newline, which the last test reads back as "w1\n".
    if (!file.empty()) testing::sh_ok("echo " + id + " > " + file + " && git add -A && git commit -qm " + id, tree);
    return Session{.id = id,
                   .role = SessionRole::agent,
                   .project = "Shop",
                   .repo_path = shop_path.string(),
                   .repo_name = "shop",
                   .label = "Helper " + id,
                   .cwd = tree.string(),
                   .worktree = true,
                   .live = false};
  }
  std::vector<Stored> cards() { return inbox_items_sorted(*inbox); }
  std::string head(const std::string& branch) {
    auto out = testing::sh_ok("git rev-parse " + branch, shop_path);
    // Drops the newline git prints. For a 40-digit hash the last other character is at 39, so 40
    // are kept; with nothing but newlines, npos + 1 wraps to 0 and gives an empty string.
    return out.substr(0, out.find_last_not_of("\n") + 1);
  }
  // Initialised after the ToolRig base, so shop_path can be read here. The constructor doesn't
  // register this seat; tests pass it straight to call as the caller.
  Session shop_seat{.id = "r1",
                    .role = SessionRole::orchestrator,
                    .project = "Shop",
                    .repo_path = shop_path.string(),
                    .repo_name = "shop",
                    .label = "Orchestrator \u00b7 shop",
                    .level = OrchestratorLevel::repository};
};

TEST(RequestLanding, RefusalsAskNothing) {
  LandingRig rig;
  struct Case {
    std::string args, refusal;
  };
  const std::string list = "`sessions` is a list of session ids, as project_map shows them.";
  // The rows go from malformed lists, through names and ids that don't resolve, to sessions that
  // exist but have nothing to land: an orchestrator, a helper of the other project and a branch
  // equal to main. " nowhere " comes back without its spaces.
  for (const Case& c : std::vector<Case>{
           {R"({"sessions":"w1"})", list},
           {R"({"sessions":["w1",7]})", list},
           {R"({"repository":" nowhere "})", "\"nowhere\" is not a repository in Shop. Nothing was asked."},
           {R"({"sessions":["zz"]})", "There is no session zz. Nothing was asked."},
           {R"({"sessions":["p1"]})",
            "Orchestrator \u00b7 Shop (\"p1\") has no work of its own to land in Shop. Nothing was asked."},
           {R"({"sessions":["h2"]})",
            "Helper \u00b7 blog (\"h2\") has no work of its own to land in Shop. Nothing was asked."},
           {R"({"sessions":["w2"]})",
            "Nothing was asked. Nothing to land: Helper w2's branch morvik/w2 has nothing shop's main lacks."},
           {R"({"project":"Blog"})", "Nothing was asked. Nothing to land: no agent's work it covers is here any more."},
       }) {
    // The caller is picked from the argument text: a row containing "Blog" is asked from the main
    // seat, the others from Shop's lead.
    const Session& caller = c.args.contains("Blog") ? rig.main_seat : rig.lead;
    EXPECT_EQ(rig.call(caller, "request_landing", c.args), "refused: " + c.refusal) << c.args;
  }
  // To a helper the tool doesn't exist at all, so the refusal is the one for an unknown name.
  EXPECT_EQ(rig.call(rig.helper, "request_landing"), "refused: There is no tool called request_landing.");
  // Checked once after all the calls, so a card left by any row fails here.
  EXPECT_TRUE(rig.cards().empty());
}

TEST(RequestLanding, TheCardCarriesTheScopeAndEveryBranchHead) {
  LandingRig rig;
  // The spaces around the note test trimming: the question below ends in "Checks pass." with one
  // space before it.
  const std::string args = R"({"sessions":["w1"],"note":"  Checks pass. ","keepBranch":true})";
  const std::string answer = rig.call(rig.lead, "request_landing", args);
  auto cards = rig.cards();
  // Must stop the test on failure, because cards[0] is read next.
  ASSERT_EQ(cards.size(), 1u) << answer;
  const Stored& card = cards[0];
  EXPECT_EQ(answer, "Asked the person to review and land one agent's finished work in Shop (" + card.id +
                        "). Their reply arrives in your input beginning with [from the person].");
  EXPECT_EQ(card.kind, "landing");
  EXPECT_EQ(card.question, "Review and land one agent's finished work in Shop? Checks pass.");
  EXPECT_EQ(card.about, "Shop");
  EXPECT_EQ(card.from_session, "p1");
  // Only the sessions are set: the call named no repository, and the lead's seat adds none.
  EXPECT_EQ(card.landing, (LandingScope{.sessions = {"w1"}}));
  EXPECT_TRUE(card.landing_keep);
  // The head is the full commit hash. Nothing commits to the branch after the request, so asking
  // git now gives the same hash the card took.
  EXPECT_EQ(card.landing_work, (std::vector<LandingWork>{{.session = "w1",
                                                          .repository_path = rig.shop_path.string(),
                                                          .branch = "morvik/w1",
                                                          .head = rig.head("morvik/w1")}}));
}

TEST(RequestLanding, ScopeFollowsTheSeatAndTheNamedRepository) {
  LandingRig rig;
  struct Case {
    const Session* caller;
    std::string args, scope_text;
    // No value means the scope is the whole project, which differs from a LandingScope naming one
    // repository.
    std::optional<LandingScope> scope;
  };
  const std::string path = rig.shop_path.string();
  // A blank note adds nothing after the question mark. "SHOP" is stored as "shop", and a path is
  // stored as the repository's name. A repository seat that names nothing gets its own repository.
  // A repeated id stays in the scope and counts in the wording, yet gives a single piece of work.
  for (const Case& c : std::vector<Case>{
           {&rig.lead, R"({"note":"   "})", "Shop's finished work", std::nullopt},
           {&rig.lead, R"({"repository":"SHOP"})", "shop's finished work", LandingScope{.repository = "shop"}},
           {&rig.shop_seat, "{}", "shop's finished work", LandingScope{.repository = "shop"}},
           {&rig.shop_seat, R"({"repository":")" + path + R"("})", "shop's finished work",
            LandingScope{.repository = "shop"}},
           {&rig.lead, R"({"sessions":["w1","w1"]})", "2 agents' finished work in Shop",
            LandingScope{.sessions = {"w1", "w1"}}},
       }) {
    const std::string answer = rig.call(*c.caller, "request_landing", c.args);
    // Cards of earlier rows stay in the inbox, so this row's is the last. It is copied because
    // cards() returns a temporary vector, and a reference into it would dangle.
    const Stored card = rig.cards().back();
    EXPECT_EQ(answer, "Asked the person to review and land " + c.scope_text + " (" + card.id +
                          "). Their reply arrives in your input beginning with [from the person].")
        << c.args;
    EXPECT_EQ(card.question, "Review and land " + c.scope_text + "?") << c.args;
    EXPECT_EQ(card.landing, c.scope) << c.args;
    // The wider scopes cover w2 as well, but its branch has nothing main lacks, so w1's is the one
    // entry in each row.
    EXPECT_EQ(card.landing_work.size(), 1u) << c.args;
  }
}

TEST(RequestLanding, ARepositoryOrchestratorLandsOnlyItsOwnRepository) {
  LandingRig rig;
  // The seat still says project Shop while its folder is now Blog's, and this mismatch is what
  // gets refused.
  rig.shop_seat.repo_path = rig.blog_path.string();
  EXPECT_EQ(rig.call(rig.shop_seat, "request_landing"), "refused: This orchestrator's repository is not in Shop.");
  EXPECT_TRUE(rig.cards().empty());
}

TEST(RequestLanding, OnTheLandingGrantTheWorkLandsAtOnce) {
  LandingRig rig;
  rig.hold_context();
  away::Kept kept;
  kept.away = away::Away{.at = now_secs(),
                         .grants = {{.kind = away::GrantKind::land, .project = "Shop", .words = "land what passes"}}};
  // The grant has to be on disk before the call, since the tool finds it through the data folder.
  // Its words are quoted in both the tool's answer and the card's.
  ASSERT_TRUE(write_away(rig.context->data_folder, kept));
  const std::string answer = rig.call(rig.lead, "request_landing", R"({"sessions":["w1"]})");
  // A card is made even when the grant already covers the landing; its id is how the outcome is
  // followed below.
  ASSERT_EQ(rig.cards().size(), 1u) << answer;
  const std::string id = rig.cards()[0].id;
  EXPECT_EQ(answer,
            "The person pre-approved this before they went (\"land what passes\"), so one agent's finished "
            "work in Shop lands now, by the same checks and merge as their tap (" +
                id + "). How it went arrives in your input.");
  // The landing thread answers the card, then records what it did on the person's word.
  std::optional<Stored> card;
  bool recorded = false;
  // Waits at most 600 × 100 ms, about a minute of sleep, and leaves early on a landing problem. It
  // waits for the "acted" event rather than the card's answer, because the answer comes first and
  // the thread would still have work to do.
  for (int i = 0; i < 600 && !recorded; ++i) {
    card = find_inbox_card(*rig.inbox, id);
    if (card && card->landing_problem) break;
    recorded = std::ranges::any_of(rig.context->events->recent(), [](const Event& e) { return e.kind == "acted"; });
    if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Read again because the loop's copy may be older than the event: the card can be fetched
  // unanswered just before the thread answers and records.
  card = find_inbox_card(*rig.inbox, id);
  ASSERT_TRUE(card && card->answer) << (card && card->landing_problem ? *card->landing_problem : "no outcome");
  EXPECT_TRUE(card->answer->starts_with("Landed on your word before you went (\"land what passes\")")) << *card->answer;
  // Read from Shop's own checkout, not the worktree, so it shows the merge reached the files
  // there.
  EXPECT_EQ(testing::sh_ok("cat cart.txt", rig.shop_path), "w1\n");
}

}  // namespace
}  // namespace morvik::ide
