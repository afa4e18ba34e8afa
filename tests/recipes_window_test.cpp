// The palette and the Recipes card in the real window: the palette, opened from the keyboard, finds
// an action by its phrasing and shows its gate, and picking "Run recipe…" brings the Recipes card;
// there the person keeps what was just done as a recipe, writes a recipe and runs it; the program
// is closed while the run waits on its question and started again, and the person answers the
// question there, carries the step that is theirs to do by hand on, keeps the finished run as a
// recipe of its own and starts a new project from a recipe kept as a template.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

class RecipesWindow {
 public:
  // The W3C codes of the keys the test presses.
  static constexpr const char* ctrl = "\uE009";
  static constexpr const char* shift = "\uE008";
  static constexpr const char* enter = "\uE007";

  RecipesWindow(const std::map<std::string, std::string>& env, const std::string& log)
      : driver(env, build_dir() / log), page(driver) {
    driver.start_session(build_dir() / "ide" / "morvik-ide");
  }
  bool eventually(const std::string& script) { return page.eventually(script); }
  Json run(const std::string& script) { return page.run(script); }
  std::string text_of(const std::string& selector) { return page.text_of(selector); }
  void click(const std::string& selector) {
    ASSERT_TRUE(page.click(selector)) << selector << " is not there: " << text_of("[data-testid=recipes-panel]");
  }
  // Puts `text` in the field as typing would.
  void fill(const std::string& selector, const std::string& text) {
    ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    page.run(
        "const e = document.querySelector(arguments[0]); e.value = arguments[1];"
        "e.dispatchEvent(new Event('input', {bubbles: true}))",
        {selector, text});
  }
  // True once the first run shown is in `state`.
  bool run_reaches(const std::string& state) {
    return eventually("const r = document.querySelector('[data-run]'); return !!r && r.dataset.state === '" + state +
                      "'");
  }
  WebDriver driver;
  Page page;
};

TEST(RecipesWindowTest, APaletteLineOpensTheRecipesWhereOneIsWrittenRunAnsweredAndKept) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["HOME"] = home.path().string();  // where a project started from a template is made
  const auto data = home / "com.morvik.ide";
  write_file(data / "person.json", R"({"name": "Ada"})");

  auto w = std::make_unique<RecipesWindow>(env, "e2e-recipes-webdriver.log");
  ASSERT_TRUE(w->eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=projects]')"));
  ASSERT_EQ(Json::parse(w->driver.invoke_from_page("project_create", R"({"name": "Shop"})"))[0], "ok");

  // The palette, from the keyboard: the typed words narrow it, and each line shows its gate.
  w->driver.chord({w->ctrl, w->shift, "p"});
  ASSERT_TRUE(
      w->eventually("return !!document.querySelector('[data-testid=palette-input]') && "
                    "document.activeElement === document.querySelector('[data-testid=palette-input]')"));
  w->driver.type("run recipe");
  ASSERT_TRUE(
      w->eventually("const l = document.querySelector('.palette-line.is-current'); return !!l && "
                    "l.dataset.action === 'recipe.run'"))
      << w->text_of("[data-testid=palette]");
  EXPECT_EQ(w->text_of(".palette-line.is-current .palette-phrase"), "Run recipe…");
  EXPECT_EQ(w->text_of(".palette-line.is-current .palette-gate"), "acts at once");
  w->driver.type(w->enter);
  ASSERT_TRUE(
      w->eventually("return !document.querySelector('[data-testid=palette]') && "
                    "document.querySelector('[data-room=settings]').getAttribute('aria-current') === 'page'"));
  ASSERT_TRUE(w->eventually("return !!document.querySelector('[data-testid=recipes-none]')"))
      << w->text_of("[data-testid=recipes-panel]");
  EXPECT_EQ(w->text_of("[data-testid=recipes-none]"), "Shop keeps no recipes yet.");
  EXPECT_EQ(w->run("return document.body.innerText.includes('not built yet')"), false);

  // What was just done: making the project is there to pick, and the picked step is kept as a recipe.
  const std::string made = "[data-testid=recent-step][data-action=\"project.create\"]";
  ASSERT_TRUE(w->eventually("return !!document.querySelector(" + Json(made).dump() + ")"))
      << w->text_of("[data-testid=recipes-panel]");
  EXPECT_NE(w->text_of("[data-testid=recipe-recent]").find("Ada: Start a new project"), std::string::npos)
      << w->text_of("[data-testid=recipe-recent]");
  w->click(made);
  w->fill("[data-testid=recent-keep-name]", "Make the shop");
  w->click("[data-testid=recent-keep]");
  ASSERT_TRUE(w->eventually("return !!document.querySelector('[data-recipe=\"Make the shop\"]')"))
      << w->text_of("[data-testid=recipes-panel]");
  EXPECT_EQ(w->text_of("[data-testid=recipes-said]"), "Kept as “Make the shop”.");

  // Written in the window, kept for the project.
  w->click("[data-testid=recipe-write]");
  w->fill("[data-testid=recipe-text]",
          "# Ask first\n\n1. Ask — `person.ask` {\"question\": \"Ship it?\"}\n2. See every project — `projects.all`\n");
  w->click("[data-testid=recipe-keep]");
  ASSERT_TRUE(w->eventually("return !!document.querySelector('[data-recipe=\"Ask first\"]')"))
      << w->text_of("[data-testid=recipes-panel]");

  // Run: it waits on its question in Needs you.
  w->click("[data-recipe=\"Ask first\"] [data-testid=recipe-run]");
  ASSERT_TRUE(w->run_reaches("waiting")) << w->text_of("[data-testid=recipe-runs]");
  ASSERT_TRUE(w->eventually("return !!document.querySelector('[data-testid=run-card]')"))
      << w->text_of("[data-testid=recipe-runs]");
  EXPECT_NE(w->text_of("[data-testid=run-card]").find("Ship it?"), std::string::npos);
  // The program is closed while the run waits; started again, the run still waits on the same card.
  const Json card = w->run("return document.querySelector('[data-testid=run-card]').dataset.card");
  w.reset();
  w = std::make_unique<RecipesWindow>(env, "e2e-recipes-2-webdriver.log");
  ASSERT_TRUE(w->eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=settings]')"));
  w->run("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(w->run_reaches("waiting")) << w->text_of("[data-testid=recipes-panel]");
  ASSERT_TRUE(w->eventually("return !!document.querySelector('[data-testid=run-card]')"));
  EXPECT_EQ(w->run("return document.querySelector('[data-testid=run-card]').dataset.card"), card);
  w->fill("[data-testid=run-card-words]", "Yes, ship it");
  w->click("[data-testid=run-card-answer]");
  ASSERT_TRUE(w->run_reaches("byHand")) << w->text_of("[data-testid=recipe-runs]");
  EXPECT_EQ(w->text_of("[data-testid=run-headline]"), "Run r1 of “Ask first”: waiting for you to do step 2 by hand.");
  w->click("[data-testid=run-resume]");
  ASSERT_TRUE(w->run_reaches("done")) << w->text_of("[data-testid=recipe-runs]");
  EXPECT_EQ(w->run("return [...document.querySelectorAll('[data-run=r1] [data-outcome]')].map((e) => "
                   "e.dataset.outcome)"),
            Json({"asked", "done", "by hand"}));

  // The finished run kept as a recipe of its own.
  w->fill("[data-testid=run-keep-name]", "Ask again");
  w->click("[data-testid=run-keep]");
  ASSERT_TRUE(w->eventually("return !!document.querySelector('[data-recipe=\"Ask again\"]')"))
      << w->text_of("[data-testid=recipes-panel]");
  EXPECT_EQ(w->text_of("[data-testid=recipes-said]"), "Kept as “Ask again”.");
  bool kept = false;
  for (const auto& folder : std::filesystem::directory_iterator(data / "recipes"))
    kept = kept || (std::filesystem::exists(folder.path() / "ask-again.md") &&
                    read_file(folder.path() / "ask-again.md") ==
                        "# Ask again\n\n1. Ask — `person.ask` {\"question\": \"Ship it?\"}\n2. See every project — "
                        "`projects.all`\n");
  EXPECT_TRUE(kept);
  bool made_kept = false;
  for (const auto& folder : std::filesystem::directory_iterator(data / "recipes"))
    made_kept =
        made_kept || (std::filesystem::exists(folder.path() / "make-the-shop.md") &&
                      read_file(folder.path() / "make-the-shop.md") ==
                          "# Make the shop\n\n1. Start a new project — `project.create` {\"name\": \"Shop\"}\n");
  EXPECT_TRUE(made_kept);
  // A recipe that can run as it is serves as a template: a new project starts from it (in the Morvik
  // folder of the test's own home) with a run of its own copy, which asks its question as any run does.
  const std::string ask_first =
      "[...document.querySelectorAll('[data-testid=recipe-templates] option')].find((o) => "
      "o.textContent === 'Ask first (Shop)')";
  ASSERT_TRUE(w->eventually("return !!" + ask_first)) << w->text_of("[data-testid=recipes-panel]");
  w->run("const s = document.querySelector('[data-testid=recipe-templates] select'); s.value = " + ask_first +
         ".value; s.dispatchEvent(new Event('change', {bubbles: true}))");
  w->fill("[data-testid=recipe-templates] input", "Shop two");
  w->click("[data-testid=recipe-templates] button");
  ASSERT_TRUE(
      w->eventually("const s = document.querySelector('[data-testid=recipes-said]'); return !!s && "
                    "s.textContent.startsWith('Run r2')"))
      << w->text_of("[data-testid=recipes-panel]");
  EXPECT_EQ(w->text_of("[data-testid=recipes-said]"), "Run r2 of “Ask first”: waiting for you in Needs you.");
  EXPECT_TRUE(std::filesystem::exists(home / "Morvik" / "Shop two"));
  w->run("document.querySelector('[data-testid=recipes-panel]').scrollIntoView({block: 'start'})");
  write_file(build_dir() / "e2e-recipes-panel.png", w->driver.settled_screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
