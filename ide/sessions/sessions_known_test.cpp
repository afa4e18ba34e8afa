// What the event log tells of the sessions it names, for naming them apart once they leave the list.
#include "ide/sessions/sessions_known.hpp"

#include <gtest/gtest.h>

#include "ide/sessions/session_launch.hpp"

namespace morvik::ide {
namespace {

Event about(std::string session, std::string label, std::string kind, std::string summary) {
  return event_with_session(new_event(std::move(kind), std::move(summary)), std::move(session), std::move(label));
}

TEST(KnownSessions, EachSessionKeepsItsLabelItsStartsBranchAndWhetherItsWorkLanded) {
  const std::string shop = "Claude Code \u00b7 shop";
  Session helper;
  helper.label = shop;
  helper.worktree = true;
  helper.branch = "morvik/claude-1";
  Session other = helper;
  other.branch = "morvik/claude-2 started";  // a branch name that holds a verb of the sentence
  Session shell;
  shell.label = "Shell \u00b7 shop";
  const std::vector<Event> events{
      about("s1", shop, "session-started", start_summary(helper, StartRecord::started)),
      about("s2", shop, "session-started", start_summary(other, StartRecord::started)),
      about("s3", shell.label, "session-started", start_summary(shell, StartRecord::started)),
      new_event("checkpoint", "Shop checkpointed: Lunch."),
      about("s1", shop, "landed", shop + "'s work landed in shop as 1a2b3c4."),
      about("s2", shop, "session-resumed", start_summary(other, StartRecord::resumed)),
      // A session whose start fell out of memory is still named, by its label alone.
      about("s4", "Codex \u00b7 shop", "session-ended", "Codex \u00b7 shop was stopped."),
      // Another sentence is no start, even where it reads like one.
      about("s5", shop, "noted", shop + " started in its own worktree, on ."),
  };
  const std::vector<KnownSession> expected{
      {"s1", shop, "morvik/claude-1", true},    {"s2", shop, "morvik/claude-2 started", false},
      {"s3", shell.label, std::nullopt, false}, {"s4", "Codex \u00b7 shop", std::nullopt, false},
      {"s5", shop, std::nullopt, false},
  };
  EXPECT_EQ(known_sessions(events), expected);
}

TEST(KnownSessions, ABranchIsReadOnlyFromAStartOfTheSameLabel) {
  EXPECT_EQ(
      start_summary_branch("Claude Code \u00b7 shop started in its own worktree, on a/b.", "Claude Code \u00b7 shop"),
      "a/b");
  EXPECT_EQ(start_summary_branch("Claude Code \u00b7 shop started in its own worktree, on a/b.", "Codex \u00b7 shop"),
            std::nullopt);
  EXPECT_EQ(start_summary_branch("Claude Code \u00b7 shop started.", "Claude Code \u00b7 shop"), std::nullopt);
  EXPECT_EQ(
      start_summary_branch("Claude Code \u00b7 shop started in its own worktree, on a/b", "Claude Code \u00b7 shop"),
      std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
