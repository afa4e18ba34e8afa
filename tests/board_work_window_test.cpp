// The Board room and a project's Build room by keyboard: a work item added, given its evidence (a
// refusal read as the program words it), the agents' tool calls, the activity log telling each act
// once; and an idea about the program kept from the status bar and taken back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// Types `text` into the field `selector` finds, after focusing it.
void type_into(Page& page, WebDriver& d, const std::string& selector, const std::string& text) {
  ASSERT_TRUE(page.eventually("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
  page.run("document.querySelector(arguments[0]).focus()", {selector});
  d.type(text);
}

TEST(BoardWorkWindow, WorkIsAddedAndProvedByKeyboardAndEachActIsToldOnce) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_one_project(home.path(), "Shop", "shop", repo.path());
  const auto data = home / "com.morvik.ide";
  // Acts done by hand as the program logs them: each act's own record, then its by-hand mark; and
  // the person back from a step-away.
  const auto record = [](int at, const char* kind, std::string summary, Json payload = nullptr) {
    Json e = {{"at", at}, {"kind", kind}, {"project", "Shop"}, {"by", "Ada"}, {"summary", std::move(summary)}};
    if (!payload.is_null()) e["payload"] = std::move(payload);
    return e.dump() + "\n";
  };
  const auto mark = [&](int at, const char* action, const char* title) {
    return record(at, "acted", std::string("Ada: ") + title + " \u2014 done by hand.",
                  {{"action", action}, {"tool", nullptr}, {"arguments", Json::object()}, {"outcome", "done"}});
  };
  write_file(data / "events.jsonl",
             record(1709380800, "project-changed", "Ada added shop in Shop, by hand.") +
                 mark(1709380800, "repository.add", "Add a folder or a GitHub repository") +
                 record(1709380900, "checkpoint", "Shop checkpointed: Lunch.") +
                 mark(1709380901, "checkpoint.create", "Checkpoint the project") +
                 record(1709381000, "back", "The person is back (stepped away from 12:00 UTC to 12:03 UTC)."));
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-board-work-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=board]')"));

  // The activity log: each act once, its subject named once.
  d.chord({k_key_ctrl, "4"});
  ASSERT_TRUE(
      page.eventually("return document.querySelectorAll('[data-testid=history-recent] [data-sentence]').length === 3"))
      << page.text_of("[data-testid=history]");
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
                     ".map((e) => e.textContent)"),
            Json::array({"Ada is back (stepped away from 12:00 UTC to 12:03 UTC).",
                         "Ada: Shop checkpointed: Lunch, by hand.", "Ada added shop in Shop, by hand."}));

  // A work item on the main board. Its kind is not preset (the person works on a shop, not on a
  // release of Morvik): Enter in its title asks for one and files nothing, the keyboard on the kind;
  // chosen there by keys, Enter in the title adds it.
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-testid=board-add-kind]')?.value === ''"));
  type_into(page, d, "[data-testid=board-add-title]", "Ship the cart" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=board-said]')"));
  EXPECT_EQ(page.text_of("[data-testid=board-said]"),
            "Choose what kind of work it is first: the item is not added yet.");
  ASSERT_TRUE(page.has_keyboard("[data-testid=board-add-kind]"));
  EXPECT_FALSE(page.run("return !!document.querySelector('[data-item=w1]')").get<bool>());
  // Its first letter twice, as a select takes typed letters: "A screen…", then "A release of Morvik itself".
  d.type("AA");
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-testid=board-add-kind]').value === 'ideRelease'"));
  type_into(page, d, "[data-testid=board-add-title]", k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-group=next] [data-item=w1]')"))
      << page.text_of("[data-testid=board]");
  EXPECT_EQ(page.text_of("[data-item=w1] .card-title"), "Ship the cart");
  // Its evidence: a commit id git cannot confirm is refused as the program words it; pictures are kept.
  ASSERT_TRUE(page.click("[data-item=w1] [data-testid=board-evidence-open]"));
  ASSERT_TRUE(page.eventually("return document.activeElement?.dataset?.evidence === 'sha'"));
  d.type("xyz" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=board-said]')"));
  EXPECT_EQ(page.text_of("[data-testid=board-said]"), "\"xyz\" is not a commit id");
  page.run(
      "const e = document.querySelector('[data-item=w1] [data-evidence=sha]'); e.value = '';"
      "e.dispatchEvent(new Event('input', {bubbles: true}))");
  type_into(page, d, "[data-item=w1] [data-evidence=pictures]", "shots/cart" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-item=w1] [data-testid=board-evidence]')"))
      << page.text_of("[data-testid=board]");
  EXPECT_EQ(page.text_of("[data-item=w1] [data-testid=board-evidence]"), "pictures in shots/cart");
  EXPECT_NE(read_file(data / "board.jsonl").find(R"("pictures":"shots/cart")"), std::string::npos);

  write_file(build_dir() / "e2e-board-work.png", d.screenshot_png());
  // The agents' tool calls: none yet.
  page.run("document.querySelector('[data-testid=tool-calls] summary').click()");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=tool-calls-none]')"));

  // The project's Build room holds its own board; work that goes to a repository's agent names it.
  d.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(page.click("[data-project-room=build]"));
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=build-room] [data-testid=board-add-repository]')"))
      << page.text_of("[data-testid=project-rooms]");
  EXPECT_FALSE(page.run("return !!document.querySelector('[data-testid=room-not-built]')").get<bool>());
  type_into(page, d, "[data-testid=build-room] [data-testid=board-add-title]", "Wire the checkout" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=build-room] [data-item=w2]')"))
      << page.text_of("[data-testid=build-room]");
  EXPECT_EQ(page.text_of("[data-testid=build-room] [data-item=w2] [data-testid=board-item-status]"), "Waiting");

  // An idea about the program, kept from the status bar with the room it came from, and taken back.
  ASSERT_TRUE(page.click("[data-testid=ideas-open]"));
  ASSERT_TRUE(page.eventually("return document.activeElement === document.querySelector('[data-testid=idea-text]')"));
  d.type("The Build room could say who works on what.");
  d.chord({k_key_ctrl, k_key_enter});
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=ideas-waiting] [data-idea]')"))
      << page.text_of("[data-testid=ideas-sheet]");
  EXPECT_EQ(page.text_of("[data-testid=ideas-waiting] li"),
            "An idea, in Projects: The Build room could say who works on what.Take back");
  const Json kept = page.invoke("ideas_list", Json::object());
  ASSERT_EQ(kept[0], "ok") << kept.dump();
  EXPECT_EQ(kept[1]["waiting"][0]["room"], "Projects");
  ASSERT_TRUE(page.click("[data-testid=idea-remove]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=ideas-waiting]')"));
  // Escape closes the sheet and gives the keyboard back to its button.
  page.run("document.querySelector('[data-testid=idea-text]').focus()");
  d.type("\uE00C");  // Escape
  ASSERT_TRUE(
      page.eventually("return !document.querySelector('[data-testid=ideas-sheet]') && "
                      "document.activeElement === document.querySelector('[data-testid=ideas-open]')"));
}

}  // namespace
}  // namespace morvik::testing
