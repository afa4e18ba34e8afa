/*
 * Runs the fake agents through a shell pipeline and checks both what they print and what they log
 * of their arguments, environment and input, first with a scenario set and then without one.
 */
#include "testsupport/fake_agent.hpp"

#include <gtest/gtest.h>

namespace morvik::testing {
namespace {

using Args = std::vector<std::string>;

TEST(FakeAgent, PlaysItsScenarioAndLogsWhatItWasGiven) {
  FakeAgents agents;
  // The doubled backslash keeps \t as two characters in the scenario, while the output is expected
  // to hold a real tab.
  agents.set_scenario(
      "codex", "# a turn, then a usage limit\nbox\nread\nsay You've hit your usage limit.\\tTry later.\nexit 3\n");
  const ShellResult run = sh("printf 'fix the tests\\nnever read\\n' | MARK=on '" + (agents.bin() / "codex").string() +
                             "' resume 'two words' ''");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("› "), std::string::npos);
  EXPECT_NE(run.output.find("● Got: fix the tests"), std::string::npos);
  EXPECT_NE(run.output.find("You've hit your usage limit.\tTry later."), std::string::npos);

  auto logged = agents.wait_for_run("codex");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->args, (Args{"resume", "two words", ""}));
  EXPECT_EQ(logged->env_value("MARK"), "on");
  // Two lines are piped in but the scenario has one read, so "never read" must stay out of the
  // log.
  EXPECT_EQ(logged->inputs(), Args{"fix the tests"});
}

TEST(FakeAgent, WithoutAScenarioItChatsUntilItsInputEnds) {
  FakeAgents agents;
  const ShellResult run = sh("printf 'one\\ntwo\\n' | '" + (agents.bin() / "claude").string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("╭"), std::string::npos);
  EXPECT_NE(run.output.find("│ > "), std::string::npos);
  EXPECT_NE(run.output.find("✻ Worked for 1s · done"), std::string::npos);
  // Fatal on a mismatch, since the checks below index the first run.
  ASSERT_EQ(agents.runs().size(), 1u);
  EXPECT_EQ(agents.runs()[0].agent, "claude");
  EXPECT_EQ(agents.runs()[0].inputs(), (Args{"one", "two"}));
}

}  // namespace
}  // namespace morvik::testing
