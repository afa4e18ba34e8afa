/*
 * Checks the look-ups over the plain table, before and after its lock is poisoned, and how a
 * session's role, project and folder decide what its state event names. The first test writes
 * through record_plain_project and reads back through the look-ups; the second builds three
 * sessions and compares the events field by field.
 */
#include "ide/projects/set_aside.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ide/agents/session_record.hpp"
#include "ide/screens/session_state_event.hpp"

namespace morvik::ide {
namespace {

TEST(SetAsideLookUps, NamesAreExactBytesInByteOrderAndAPoisonedTableHoldsNothing) {
  SetAsideState state;
  for (const char* name : {"web", "Api", "api"}) record_plain_project(state, name, {.at = 5}, {});
  EXPECT_EQ(set_aside_projects(state), (std::vector<std::string>{"Api", "api", "web"}));
  EXPECT_TRUE(is_set_aside(state, "api"));
  EXPECT_FALSE(is_set_aside(state, "API"));

  // The guard is destroyed while the exception unwinds, and that poisons the lock. The three
  // projects recorded above then read as if they were not there.
  try {
    auto guard = state.plain.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(set_aside_projects(state).empty());
  EXPECT_FALSE(is_set_aside(state, "web"));
}

TEST(SessionStateEvent, AnOrchestratorNamesItsProjectAndAnyOtherSessionItsFolder) {
  // A clock that stands still lets the event's time be compared exactly.
  const ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  // The helper has a project too, but its role is not orchestrator, so its event carries the
  // folder and leaves the project empty.
  Session helper{.id = "s-1", .project = "web", .repo_path = "/work/api", .label = "Claude Code · api"};
  Session lead{
      .id = "s-2", .role = SessionRole::orchestrator, .project = "web", .repo_path = "/work/web", .label = "Lead"};
  // An orchestrator without a project has no project to name, so its event falls back to the
  // folder.
  Session lone{.id = "s-3", .role = SessionRole::orchestrator, .repo_path = "/work/x", .label = "Solo"};

  const Event of_helper = new_session_state_event("released", helper, "carries on", "released", 2, clock);
  EXPECT_EQ(of_helper.at, 1'700'000'000U);
  EXPECT_EQ(of_helper.kind, "released");
  EXPECT_EQ(of_helper.summary, "carries on");
  EXPECT_EQ(of_helper.session, "s-1");
  EXPECT_EQ(of_helper.label, "Claude Code · api");
  EXPECT_EQ(of_helper.repository, "/work/api");
  EXPECT_FALSE(of_helper.project);
  EXPECT_FALSE(of_helper.by);
  EXPECT_EQ(of_helper.payload, R"({"state":"released","queued":2})");

  const Event of_lead = new_session_state_event("held", lead, "held", "held", 0, clock);
  EXPECT_EQ(of_lead.project, "web");
  EXPECT_FALSE(of_lead.repository);
  EXPECT_EQ(of_lead.payload, R"({"state":"held","queued":0})");

  const Event of_lone = new_session_state_event("held", lone, "held", "held", 0, clock);
  EXPECT_EQ(of_lone.repository, "/work/x");
  EXPECT_FALSE(of_lone.project);
}

}  // namespace
}  // namespace morvik::ide
