// The Inbox room settles cards other than by their own answers, by keyboard: the keyboard is on the
// first waiting card as the room opens by its key; an offered decision is answered as a gate; the
// clauses its change drops are dropped or kept as decisions of their own; a drafted answer is
// dropped; a long answer wraps inside its card; and the person looks up what the record says before
// acting by hand, then keeps their word that they acted against it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// A card offering `now` for the record that changes D-001, leaving out `dropped` of it.
Json changing_card(const std::filesystem::path& repo, std::string_view id, std::string_view now,
                   const std::vector<std::string>& dropped, std::uint64_t asked) {
  Json card = capture_card(repo, id, now);
  card["capture"]["capture"]["supersedes"] = "D-001";
  for (const std::string& clause : dropped) card["capture"]["dropped"].push_back({{"clause", clause}});
  card["askedAt"] = asked;
  return card;
}

// Focuses the element `selector` finds, presses `keys` there, and waits for the inbox's sentence to
// read `said`; the sentence as it read when the wait ended.
std::string press_and_read(Page& page, WebDriver& d, const std::string& selector, const std::string& keys,
                           const std::string& said) {
  EXPECT_TRUE(page.eventually("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
  page.run("document.querySelector(arguments[0]).focus()", {selector});
  d.type(keys);
  page.eventually("const e = document.querySelector('[data-testid=inbox-said]'); return !!e && e.innerText === " +
                  Json(said).dump());
  return page.text_of("[data-testid=inbox-said]");
}

TEST(InboxHandsWindow, CardsAreSettledByKeyboardAndAnActByHandIsKeptAgainstTheRecord) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  Xvfb xvfb;
  TempDir runtime, home;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["MORVIK_BIN"] = (build_dir() / "engine" / "morvik").string();
  const auto data = home / "com.morvik.ide";
  write_one_project(home.path(), "Shop", "shop", repo.path());
  write_file(data / "person.json", R"({"name": "Ada", "standing": "Head of Platform"})");
  Json drafted = capture_card(repo.path(), "q3", "We indent with tabs.");
  drafted["draft"] = {{"text", "Keep tabs."}, {"session", "s9"}, {"at", 1}};
  drafted["askedAt"] = 1;
  Json asked = {
      {"id", "q4"},
      {"kind", "question"},
      {"fromSession", ""},
      {"fromLabel", "Helper"},
      {"about", "shop"},
      {"question", "May I read the folder?"},
      {"askedAt", 0},
      {"options",
       {{{"id", "1"}, {"label", "Yes"}},
        {{"id", "2"},
         {"label",
          "Yes, and always allow access to " + repo.path().string() +
              "/src/components/checkout/summary/line-items/totals/discounts/vouchers/gift-cards from this project"}},
        {{"id", "3"}, {"label", "No"}}}}};
  write_file(
      data / "inbox.jsonl",
      changing_card(repo.path(), "q1", "Prices show in euros only.", {"Prices round up.", "Two columns."}, 3).dump() +
          "\n" + changing_card(repo.path(), "q2", "Carts expire after a day.", {}, 2).dump() + "\n" + drafted.dump() +
          "\n" + asked.dump() + "\n");
  WebDriver d(env, build_dir() / "e2e-inbox-hands-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  d.set_window_size(1100, 700);
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=inbox]')"));

  // Opened by its key, the room puts the keyboard on the first waiting card; ↓ goes to the next.
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(page.eventually("return document.activeElement?.dataset?.card === 'q1'"))
      << page.run("return document.activeElement?.outerHTML?.slice(0, 80) ?? null").dump();
  d.type("\uE015");
  ASSERT_TRUE(page.eventually("return document.activeElement?.dataset?.card === 'q2'"));

  // A long answer wraps inside its card.
  EXPECT_EQ(page.run(R"JS(
      const card = document.querySelector('[data-card=q4]').getBoundingClientRect();
      return [...document.querySelectorAll('[data-card=q4] [data-testid=card-answer]')]
        .filter((b) => { const r = b.getBoundingClientRect(); return r.right > card.right + 0.5 || r.left < card.left; })
        .map((b) => b.textContent))JS"),
            Json::array());

  // An offered decision answered as a gate, not a decision.
  EXPECT_EQ(press_and_read(page, d, "[data-card=q2] [data-not-a-decision=gate]", k_key_enter,
                           "Not a decision: this is a gate: Carts expire after a day."),
            "Not a decision: this is a gate: Carts expire after a day.");
  // The keyboard stays on the card that takes its place.
  EXPECT_TRUE(page.eventually("return document.activeElement?.dataset?.card === 'q3'"));

  // The clauses the change drops: the first dropped, the second kept as a decision of its own on a
  // card of its own.
  EXPECT_EQ(press_and_read(page, d, "[data-card=q1] [data-clause='0'] [data-clause-choice=drop]", k_key_enter,
                           "\"Prices round up.\" is dropped with the change."),
            "\"Prices round up.\" is dropped with the change.");
  EXPECT_EQ(page.text_of("[data-card=q1] [data-clause='0'] [data-testid=clause-state]"), "— dropped.");
  const std::string kept = press_and_read(page, d, "[data-card=q1] [data-clause='1'] [data-clause-choice=companion]",
                                          k_key_enter, "\"Two columns.\" is offered as its own decision on q5.");
  EXPECT_EQ(kept, "\"Two columns.\" is offered as its own decision on q5.");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q5]')"));
  EXPECT_EQ(page.text_of("[data-card=q5] [data-testid=card-question]"), "Keep this decision in shop?");
  // Taken back, the dropped one is open again.
  EXPECT_EQ(press_and_read(page, d, "[data-card=q1] [data-clause='0'] [data-clause-choice=undo]", k_key_enter,
                           "\"Prices round up.\" is not settled now."),
            "\"Prices round up.\" is not settled now.");

  write_file(build_dir() / "e2e-inbox-hands.png", d.screenshot_png());
  // The drafted answer is dropped; the card stays open without it.
  EXPECT_EQ(
      press_and_read(page, d, "[data-card=q3] [data-testid=card-draft-drop]", k_key_enter, "The draft is dropped."),
      "The draft is dropped.");
  EXPECT_TRUE(page.eventually("return !document.querySelector('[data-card=q3] [data-testid=card-draft]')"));

  // Acting by hand: the record holds nothing about the subject; once the kept clause is recorded,
  // the look finds it, and the person keeps their word that they act against it.
  page.run("document.querySelector('[data-testid=hands] summary').click()");
  // The panel draws its fields once it is open.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=hands-subject]')"));
  page.run("document.querySelector('[data-testid=hands-subject]').focus()");
  d.type("columns" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=hands-none]')"));
  ASSERT_TRUE(page.click("[data-card=q5] [data-testid=card-keep]"));
  ASSERT_TRUE(page.eventually(
      "const e = document.querySelector('[data-testid=inbox-said]'); return !!e && e.innerText.startsWith('Recorded')"))
      << page.text_of("[data-testid=inbox]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=hands-subject]')"));
  page.run("document.querySelector('[data-testid=hands-subject]').focus()");
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=hands-matches] [data-match=D-001]')"))
      << page.text_of("[data-testid=hands]");
  page.run("document.querySelector('[data-testid=hands-why]').focus()");
  d.type("the supplier's sheet has three" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=hands-said]')"));
  EXPECT_EQ(page.text_of("[data-testid=hands-said]"), "Kept in the activity log, with your name.");
  EXPECT_NE(read_file(data / "events.jsonl")
                .find(R"("kind":"override","project":"Shop","by":"Ada","summary":"columns, against D-001 — by hand: )"
                      R"(the supplier's sheet has three.")"),
            std::string::npos)
      << read_file(data / "events.jsonl");
}

}  // namespace
}  // namespace morvik::testing
