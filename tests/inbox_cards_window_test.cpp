// Cards the program raises for the person, in the real `morvik-ide` window under a private X
// server: a helper's offer to change a decision in force, which the person settles clause by clause
// and keeps; and the words held behind the person's own unsent typing, told on a card that is
// answered once the box is clear.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/connections_fixture.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// Ada's program with the project Shop, whose one repository `app` the test prepares, and scripted
// agents on its search path.
class InboxCards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();
    repo_ = home_ / "app";
    prepare_repository();
    const auto data = home_ / "com.morvik.ide";
    write_file(data / "person.json", R"({"name": "Ada", "standing": "Head of Platform"})");
    write_file(data / "projects.json",
               Json{{"projects", {{{"name", "Shop"}, {"repositories", {{{"name", "app"}, {"path", repo_}}}}}}}}.dump());
    prepare_data(data);
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    env["PATH"] = agents_.path_value();
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-inbox-cards-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    page_.emplace(*driver_);
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"))
        << "the interface did not come up";
  }
  virtual void prepare_repository() { make_repository(repo_); }
  virtual void prepare_data(const std::filesystem::path&) {}

  bool eventually(const std::string& script) { return page_->eventually(script); }
  Json run(const std::string& script, const Json& args = Json::array()) { return page_->run(script, args); }
  std::string text_of(const std::string& selector) { return page_->text_of(selector); }
  bool shows(const std::string& selector, const std::string& words) {
    return eventually("const e = document.querySelector(" + Json(selector).dump() +
                      "); return !!e && e.innerText.includes(" + Json(words).dump() + ")");
  }
  // Puts the keyboard on what `selector` finds and presses Enter there.
  void press(const std::string& selector) {
    ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    run("document.querySelector(arguments[0]).focus()", {selector});
    driver_->type(k_key_enter);
  }
  // Starts a Claude Code helper in Shop's checkout from the Team room's form, by keyboard, and waits
  // until its terminal has the keyboard.
  void start_helper() {
    driver_->chord({k_key_ctrl, "2"});
    ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
    press("[data-agent=claude]");
    press("[data-isolation=checkout]");
    ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=start-repository]')"));
    ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
    press("[data-testid=start-button]");
    ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=session-pane]')"))
        << text_of("[data-testid=start-said]");
  }

  FakeAgents agents_;
  Xvfb xvfb_;
  TempDir runtime_, home_;
  std::filesystem::path repo_;
  std::unique_ptr<WebDriver> driver_;
  std::optional<Page> page_;
};

// `web` holds D-001 in force, in two clauses. Before the program starts, a helper's held request to
// offer a change of D-001 that keeps only the first clause is approved as the person's tap approves
// it, by the tool server's own program over the same data folder, so the card waiting in the inbox
// is the one the tool made.
class ADecisionChange : public InboxCards {
 protected:
  void prepare_repository() override {
    repo_ = home_ / "web";
    make_ledger_repository(repo_);
    sh_ok("'" + engine().string() +
              "' brain capture --json --repo . --source stated --about decision --product-said x --now 'Carts keep "
              "items for a day. Returning shoppers find their saved lists waiting.' --by Ana --standing Lead "
              ">/dev/null && git add -A && git commit -qm 'Record D-001'",
          repo_);
  }
  void prepare_data(const std::filesystem::path& data) override {
    write_file(data / "projects.json",
               Json{{"projects", {{{"name", "Shop"}, {"repositories", {{{"name", "web"}, {"path", repo_}}}}}}}}.dump());
    const std::string asked =
        R"(ask s-test-1 propose_decision_change {"repository":"web","supersedes":"D-001","decision":"Carts keep )"
        R"(items for a week.","why":"Shoppers come back later","class":"ledger","class_why":"Ada said how carts )"
        R"(behave"})";
    const std::string out = sh_ok("printf '%s\\n' '" + asked + "' | MORVIK_BIN='" + engine().string() + "' '" +
                                      (build_dir() / "tests" / "morvik-mcp-test-server").string() + "' '" +
                                      data.string() + "' '" + repo_.string() + "'",
                                  home_.path());
    told_ = Json::parse(out.substr(out.find('\n') + 1));
  }
  static std::filesystem::path engine() { return build_dir() / "engine" / "morvik"; }
  Json told_;  // what the approval answered the helper
};

TEST_F(ADecisionChange, IsOfferedAgainstTheRecordInForceAndKeptOnceItsDroppedClauseIsSettled) {
  const std::string said = told_.value("answer", told_.dump());
  ASSERT_TRUE(said.starts_with("Approved: Change a decision. Offered to the person as a change to D-001 (")) << said;
  EXPECT_NE(said.find("It drops 1 clause of D-001 it no longer holds"), std::string::npos) << said;

  // In the Inbox the card shows the record in force, what the change drops, and a way to settle it.
  driver_->chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card][data-kind=capture]";
  ASSERT_TRUE(shows(card + " [data-testid=card-question]", "Keep this decision in web?"))
      << text_of("[data-testid=inbox]");
  EXPECT_EQ(text_of(card + " .inbox-detail"),
            "D-001 in force now: Carts keep items for a day. Returning shoppers find their saved lists waiting.");
  EXPECT_EQ(text_of(card + " [data-testid=card-clauses] > p"), "Its change leaves out of D-001:");
  EXPECT_EQ(text_of(card + " [data-testid=card-clauses] [data-clause='0'] .inbox-clause"),
            "Returning shoppers find their saved lists waiting.");

  // Kept before the clause is settled, nothing is recorded; dropped on purpose, the change is kept.
  press(card + " [data-testid=card-keep]");
  ASSERT_TRUE(shows("[data-testid=inbox-said]", "this change drops 1 clause of D-001 not yet settled"))
      << text_of("[data-testid=inbox]");
  press(card + " [data-clause='0'] [data-clause-choice=drop]");
  ASSERT_TRUE(eventually("const c = document.querySelector(" + Json(card + " [data-clause='0']").dump() +
                         "); return !!c && c.dataset.settled === 'dropped'"))
      << text_of(card);
  EXPECT_EQ(text_of(card + " [data-clause='0'] [data-testid=clause-state]"), "— dropped.");
  write_file(build_dir() / "e2e-decision-change-card.png", driver_->screenshot_png());
  press(card + " [data-testid=card-keep]");
  ASSERT_TRUE(shows("[data-testid=inbox-said]", "Recorded as D-002")) << text_of("[data-testid=inbox]");
  EXPECT_NE(text_of("[data-testid=inbox-said]").find("1 clause of D-001 dropped on purpose"), std::string::npos)
      << text_of("[data-testid=inbox-said]");
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo_), "Record D-002: Carts keep items for a week.\n");
}

// A helper in Shop's checkout that chats: it draws its box and answers each line typed into it.
class HeldWords : public InboxCards {};

TEST_F(HeldWords, WaitBehindThePersonsUnsentTypingOnACardAnsweredOnceTheBoxIsClear) {
  ASSERT_NO_FATAL_FAILURE(start_helper());
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"));
  ASSERT_TRUE(page_->terminal_shows("│ >")) << page_->terminal_text();

  // The person starts a thought in its box and, before sending it, queues words for its next step.
  driver_->type("half a thought");
  ASSERT_TRUE(page_->terminal_shows("half a thought")) << page_->terminal_text();
  press("[data-testid=queue-toggle]");
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=queue-text]')"));
  driver_->type("when you can" + k_key_enter);

  // Nothing is typed onto their words: a card says what waits behind them.
  driver_->chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card][data-kind=unsent]";
  ASSERT_TRUE(shows(card + " [data-testid=card-question]",
                    "has words in its box that haven't been sent, so a "
                    "message for it is waiting."))
      << text_of("[data-testid=inbox]");
  EXPECT_EQ(text_of(card + " .inbox-detail"),
            "In its box: “half a thought”\nYou typed them in its window. Nothing is typed onto them: the message "
            "waits until the box is clear.");
  const std::string id = run("return document.querySelector(arguments[0]).dataset.card", {card}).get<std::string>();

  // The person goes back to its terminal and clears the box by hand: the held words go in, and the
  // card is answered.
  driver_->chord({k_key_ctrl, "2"});
  ASSERT_TRUE(eventually("return !!document.querySelector('.xterm-helper-textarea')"));
  run("document.querySelector('.xterm-helper-textarea').focus()");
  std::string erase;
  for (int i = 0; i < 14; ++i) erase += k_key_backspace;
  driver_->type(erase);
  ASSERT_TRUE(page_->terminal_shows("Got: [from the person] when you can")) << page_->terminal_text();
  driver_->chord({k_key_ctrl, "3"});
  ASSERT_TRUE(eventually("return !document.querySelector(" + Json("[data-card=" + id + "]").dump() + ")"))
      << text_of("[data-testid=inbox]");
  run("document.querySelector('[data-testid=inbox-answered]').open = true");
  ASSERT_TRUE(shows("[data-testid=inbox-answered]", "Its box is clear now; what was held for it went in."))
      << text_of("[data-testid=inbox-answered]");
}

}  // namespace
}  // namespace morvik::testing
