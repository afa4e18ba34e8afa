// clear_session and resume_session through the dispatcher.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"
#include "ide/sessions/conduct.hpp"

namespace morvik::ide {
namespace {

// The steps share one rig and build on each other: h1 is running, then ended, then paused, then
// free again, and p1 runs until it is ended near the end. Moving a step changes which check
// answers it.
TEST(ResumeTools, WhatIsResumedOrClearedAndWhatIsRefused) {
  ToolRig rig;
  rig.projects_context->store = rig.context->projects;
  EXPECT_EQ(rig.call(rig.lead, "resume_session", R"({"session":"h1"})"), "Helper \u00b7 shop (h1) is running already.");
  // p1 is still running, so the running check answers before its role is looked at; the same call
  // after p1 ends is refused for the role.
  EXPECT_EQ(rig.call(rig.main_seat, "resume_session", R"({"session":"p1"})"),
            "Orchestrator \u00b7 Shop (p1) is running already.");
  EXPECT_EQ(rig.call(rig.lead, "resume_session", R"({"session":"h2"})"),
            "refused: Session h2 belongs to another project.");
  EXPECT_EQ(rig.call(rig.lead, "resume_session", "{}"), "refused: `session` is required.");
  // A helper is not told it lacks the right: to it the tool does not exist.
  EXPECT_EQ(rig.call(rig.helper, "resume_session", R"({"session":"h1"})"),
            "refused: There is no tool called resume_session.");
  mark_session_ended(*rig.context->sessions, "h1", 0);
  // A paused team resumes nobody, before its worktree is even looked for.
  rig.context->conduct = std::make_shared<ConductStore>();
  (*rig.context->conduct->paused.lock())->emplace("Shop", Pause{.at = 1, .by = "Ana"});
  // h1 has ended by now, so the call passes the running check and meets the pause.
  EXPECT_EQ(rig.call(rig.lead, "resume_session", R"({"session":"h1"})"),
            "refused: Ana paused everyone in Shop: no new work is handed out until they resume. If it cannot wait, ask "
            "them with ask_person.");
  (*rig.context->conduct->paused.lock())->clear();
  // The same call with the pause lifted gets as far as the worktree, which shows that the pause
  // alone stopped it before.
  EXPECT_EQ(rig.call(rig.lead, "resume_session", R"({"session":"h1"})"),
            "refused: Helper \u00b7 shop's worktree is gone, so there is nothing to resume; start a new session "
            "instead.");

  EXPECT_EQ(rig.call(rig.lead, "clear_session", R"({"session":"zz"})"), "refused: There is no session zz.");
  EXPECT_EQ(rig.call(rig.main_seat, "clear_session", R"({"session":"p1"})"),
            "refused: Orchestrator \u00b7 Shop is still running; stop it first.");
  mark_session_ended(*rig.context->sessions, "p1", 0);
  EXPECT_EQ(rig.call(rig.main_seat, "resume_session", R"({"session":"p1"})"),
            "refused: Orchestrator \u00b7 Shop is not an agent's session; only an agent is resumed this way.");
  EXPECT_EQ(rig.call(rig.helper, "clear_session", R"({"session":"h1"})"),
            "refused: There is no tool called clear_session.");
}

}  // namespace
}  // namespace morvik::ide
