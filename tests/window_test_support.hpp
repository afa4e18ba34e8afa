#pragma once
// Steps several window tests take alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"

namespace morvik::testing {

// Makes the project "Shop" holding `repository`, starts a fake Claude working in the repository
// itself (its checkout) from the Team room, and waits until the session is listed and its program
// runs. The failure names the step and what the page said.
inline ::testing::AssertionResult start_agent_in_checkout(Page& page, const FakeAgents& agents,
                                                          const std::filesystem::path& repository) {
  if (page.invoke("project_create", {{"name", "Shop"}})[0] != "ok")
    return ::testing::AssertionFailure() << "project_create refused";
  if (const auto added = page.invoke("repository_add", {{"project", "Shop"}, {"path", repository.string()}});
      added[0] != "ok")
    return ::testing::AssertionFailure() << "repository_add: " << added.dump();
  for (const char* selector :
       {"[data-room=team]", "[data-agent=claude]", "[data-isolation=checkout]", "[data-testid=start-button]"})
    if (!page.click(selector)) return ::testing::AssertionFailure() << selector << " never came";
  if (!page.eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 1"))
    return ::testing::AssertionFailure() << "no session listed: " << page.text_of("[data-testid=start-said]");
  if (!agents.wait_for_run("claude")) return ::testing::AssertionFailure() << "the agent's program never ran";
  return ::testing::AssertionSuccess();
}

}  // namespace morvik::testing
