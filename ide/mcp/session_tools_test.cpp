// stop_session and request_rewind through the dispatcher: the sessions they refuse, the stops they
// put to the person with the reason, and the rewind the person alone carries out.
#include <gtest/gtest.h>

#include "ide/landing/checkpoints.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Adds the sessions that stop_session tells apart: a shell, an ended helper, an orchestrator
// opened by the lead, and another project's orchestrator.
struct StopRig : ToolRig {
  // The base rig and the sessions below are built before this body runs, so the folder and the
  // session values are ready for use here.
  StopRig() {
    inbox->file = dir / "data" / "inbox.jsonl";
    checkpoints_file = dir / "data" / "checkpoints.json";
    for (const Session& s : {shell, ended, by_lead, blog_lead}) (void)register_session(*context->sessions, s);
  }
  // The tests read the cards by position and expect them in the order they were raised.
  std::vector<Stored> cards() { return inbox_items_sorted(*inbox); }
  Session shell{
      .id = "t1", .role = SessionRole::terminal, .repo_path = shop_path.string(), .label = "Shell \u00b7 shop"};
  Session ended{.id = "h3", .repo_path = shop_path.string(), .label = "Helper \u00b7 shop 2", .live = false};
  // Opened by p1 and an orchestrator itself: it passes the check on who opened it and fails the
  // one on role, so neither direct stop applies.
  Session by_lead{.id = "h4",
                  .role = SessionRole::orchestrator,
                  .project = "Shop",
                  .label = "Orchestrator \u00b7 shop",
                  .level = OrchestratorLevel::repository,
                  .opened_by = "p1"};
  Session blog_lead{.id = "p2",
                    .role = SessionRole::orchestrator,
                    .project = "Blog",
                    .label = "Orchestrator \u00b7 Blog",
                    .level = OrchestratorLevel::project};
};

TEST(StopSession, RefusesWhatItMayNotStopAndPutsTheRestToThePerson) {
  StopRig rig;
  struct Case {
    const char* id;
    const char* refusal;
  };
  // Each case meets a different check: self, unknown id, other project, shell, already stopped.
  // The first two rows also show that p1 is the lead calling.
  for (const Case& c : std::initializer_list<Case>{
           {"p1", "That is this session; the person stops it."},
           {"x9", "There is no session x9; project_map lists them."},
           {"h2", "Session h2 belongs to another project."},
           {"t1", "Shell \u00b7 shop is the person's own shell, not an agent: only they close it."},
           {"h3",
            "Helper \u00b7 shop 2 (h3) has already stopped. clear_session removes its worktree when nothing in "
            "it would be lost."},
       })
    EXPECT_EQ(rig.call(rig.lead, "stop_session", std::string(R"({"session":")") + c.id + "\"}"),
              std::string("refused: ") + c.refusal)
        << c.id;
  EXPECT_EQ(rig.call(rig.helper, "stop_session", R"({"session":"h2"})"),
            "refused: There is no tool called stop_session.");
  // A refusal raises no card. This has to hold before going on, because the cards below are
  // counted and indexed from an empty inbox.
  ASSERT_TRUE(rig.cards().empty());

  // A helper the person started, and an orchestrator whoever started it, are the person's to stop.
  const std::string helper = rig.call(rig.lead, "stop_session", R"({"session":"h1"})");
  // h4 was opened by p1, so the reason is the permission level and not the person having started
  // it, though it is h4's role that sends it to a card.
  const std::string seat = rig.call(rig.lead, "stop_session", R"({"session":"h4"})");
  const auto cards = rig.cards();
  // ASSERT, since the lines below index both cards and would read past the end if one were
  // missing.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(helper,
            "It was started by the person, so stopping it is theirs: proposed (" + cards[0].id +
                ") in Needs you. Helper \u00b7 shop stops when they tap Approve; its worktree and its work stay "
                "either way.");
  EXPECT_TRUE(seat.starts_with("At the person's permission level, stopping a helper is theirs to tap: proposed (" +
                               cards[1].id + ")"))
      << seat;
  EXPECT_EQ(cards[0].question, "Stop Helper \u00b7 shop?");
  // For a stop, `source` and `path` both hold the session's id.
  EXPECT_EQ(
      *cards[0].change,
      (StoredChange{.action = "stop", .project = "Shop", .source = "h1", .path = "h1", .name = "Helper \u00b7 shop"}));
  EXPECT_EQ(cards[1].change->project, "Shop");
}

TEST(RequestRewind, AsksForTheNamedOrNewestCheckpointOfTheProject) {
  StopRig rig;
  // No checkpoints file has been written yet, and that reads as a project without checkpoints.
  EXPECT_EQ(rig.call(rig.lead, "request_rewind", R"({"why":"The cart broke"})"),
            "refused: Shop has no checkpoint to go back to; checkpoint makes one.");
  // c3 is the newest of all but belongs to Blog. A choice that ignored the project would take it;
  // the right one for Shop is c2, at 200 against 100.
  testing::write_file(
      rig.checkpoints_file,
      serialize_checkpoints({Checkpoint{.id = "c1", .project = "Shop", .label = "Before cart", .at = 100},
                             Checkpoint{.id = "c2", .project = "Shop", .label = "After cart", .at = 200},
                             Checkpoint{.id = "c3", .project = "Blog", .label = "Blog one", .at = 300}}));
  EXPECT_EQ(rig.call(rig.lead, "request_rewind", R"({"why":"x","checkpoint":"C1"})"),
            "refused: Shop has no checkpoint C1.");
  EXPECT_EQ(rig.call(rig.lead, "request_rewind", R"({"checkpoint":"c1"})"), "refused: `why` is required.");
  // The spaces around the reason are there on purpose: the card below must hold it trimmed, as
  // "The cart broke".
  const std::string newest = rig.call(rig.lead, "request_rewind", R"({"why":" The cart broke "})");
  const std::string named = rig.call(rig.lead, "request_rewind", R"({"why":"x","checkpoint":"c1"})");
  const auto cards = rig.cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(newest, "Asked the person (" + cards[0].id +
                        "): \"Go back in Shop to “After cart”?\" Going back is theirs alone: they open Rewind and do "
                        "it, and the present is checkpointed first. Their reply arrives in your input beginning with "
                        "[from the person].");
  // No checkpoint was named, so the card must point at c2, while `source` carries the reason.
  EXPECT_EQ(
      *cards[0].change,
      (StoredChange{
          .action = "rewind", .project = "Shop", .source = "The cart broke", .path = "c2", .name = "After cart"}));
  EXPECT_EQ(cards[1].change->path, "c1");
  EXPECT_TRUE(named.starts_with("Asked the person (" + cards[1].id + "): \"Go back in Shop to “Before cart”?\""));

  // Asked on the person's approval of the request, the question still waits for them in Needs you.
  const std::string routed = rig.route("p1", "request_rewind", R"({"why":"x","checkpoint":"c1"})");
  // remove_repository answers "Approved with the request that led to it" on this same road. A
  // rewind must still answer that it asked.
  EXPECT_TRUE(routed.starts_with("Asked the person (")) << routed;
  // Covers the two earlier cards as well as the routed one: none may carry an answer.
  for (const Stored& card : rig.cards()) EXPECT_FALSE(card.answer) << card.id;
}

// The middle dot between the parts of a label becomes a colon; a label without one is left as it
// is.
TEST(DefaultCheckpointLabel, NamesTheCallerWithColons) {
  EXPECT_EQ(tool_bodies::default_checkpoint_label("build \u00b7 2"), "Checkpoint by build: 2");
  EXPECT_EQ(tool_bodies::default_checkpoint_label("build"), "Checkpoint by build");
}

}  // namespace
}  // namespace morvik::ide
