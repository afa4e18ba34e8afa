// The Preview room in the real window: the person starts a repository's plain index.html, its page
// comes up laid over the room with its console, reloads it, opens another page from the address
// line, points by keys and stops pointing, picks an element from the keyboard and reads the pick's
// card (its selector, its source line and its picture), sends it to the agent working in the
// repository, then stops it and the room no longer shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

constexpr std::string_view k_page = R"(<!doctype html><title>Shop</title>
<body style="margin:0"><button id="buy" data-source="src/App.tsx:12:4"
 style="width:100vw;height:100vh">Buy <b>&lt;now&gt;</b></button>
<script>console.error('<b>not markup</b>', 2);</script></body>)";

TEST(PreviewWindowTest, APlainPageStartsShowsItsConsoleIsNavigatedPickedByKeysSentToItsAgentAndStops) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  FakeAgents agents;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_file(repo / "index.html", k_page);
  write_file(repo / "other.html", "<!doctype html><script>console.error('the other page')</script>");
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  WebDriver driver(env, build_dir() / "e2e-preview-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=preview]')"));

  // An agent works in the repository itself, to send the pick to.
  ASSERT_TRUE(start_agent_in_checkout(page, agents, repo.path()));

  ASSERT_TRUE(page.click("[data-room=preview]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=preview-repository] option')"))
      << page.text_of("[data-testid=preview-room]");
  EXPECT_EQ(page.run("return document.body.innerText.includes('not built yet')"), false);
  // Started by its key: the keyboard follows the application to its state line, and on to its
  // address once it is ready.
  ASSERT_TRUE(page.press("[data-testid=preview-start]"));
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=preview-item]');"
                      "return !!e && e.dataset.state === 'ready'"))
      << page.text_of("[data-testid=preview-room]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=preview-page]')"));
  EXPECT_TRUE(page.has_keyboard("[data-testid=preview-address]"))
      << page.run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing'").dump();
  const Json listed = page.invoke("previews_list", Json::object());
  ASSERT_EQ(listed[0], "ok") << listed.dump();
  ASSERT_EQ(listed[1].size(), 1u) << listed.dump();
  EXPECT_EQ(page.text_of("[data-testid=preview-state]"), listed[1][0]["url"].get<std::string>());

  // The console shows what the page wrote, as text.
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=preview-console]').innerText.includes('error: "
                      "<b>not markup</b> 2')"))
      << page.text_of("[data-testid=preview-console]");
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=preview-console] b') === null"), true);

  // Reloaded, the page writes its line again.
  ASSERT_TRUE(page.click("[data-testid=preview-reload]"));
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=preview-console]').innerText"
                      ".split('error: <b>not markup</b> 2').length >= 3"))
      << page.text_of("[data-testid=preview-console]");

  // The address line: a path typed there opens that page of the preview; an address that is none
  // is refused with the page's own sentence.
  const auto type_address = [&](const std::string& typed) {
    page.run("const e = document.querySelector('[data-testid=preview-address]'); e.focus(); e.select();");
    driver.type(typed + k_key_enter);
  };
  type_address("/other.html");
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=preview-console]').innerText.includes('error: "
                      "the other page')"))
      << page.text_of("[data-testid=preview-console]");
  type_address("http://exa mple");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=preview-said]')"));
  // The sentence ends with the browser's own reason.
  EXPECT_EQ(page.text_of("[data-testid=preview-said]").rfind("the page could not be opened: ", 0), 0u)
      << page.text_of("[data-testid=preview-said]");
  type_address(listed[1][0]["url"].get<std::string>());
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=preview-said]')"));

  // Pointing by keys: "pick an element" puts the keyboard on the pointing keys; Escape stops, and
  // so does "stop pointing", each giving the keyboard back to "pick an element".
  const std::string on_keys = "return document.activeElement?.dataset?.testid === 'pointing-keys'";
  const std::string on_pick = "return document.activeElement?.dataset?.testid === 'preview-pick'";
  const auto start_pointing = [&] {
    page.run("document.querySelector('[data-testid=preview-pick]').focus()");
    driver.type(k_key_enter);
    return page.eventually(on_keys);
  };
  ASSERT_TRUE(start_pointing()) << page.text_of("[data-testid=preview-item]");
  driver.type("\uE00C");
  EXPECT_TRUE(page.eventually(on_pick)) << page.run("return document.activeElement?.outerHTML ?? null").dump();
  ASSERT_TRUE(start_pointing());
  driver.type("\uE004" + k_key_enter);  // Tab to "stop pointing"
  EXPECT_TRUE(page.eventually(on_pick)) << page.run("return document.activeElement?.outerHTML ?? null").dump();
  EXPECT_EQ(page.run("return !!document.querySelector('[data-testid=pick-card]')"), false);

  // Picking from the keyboard: the element under the page's middle is chosen, the arrows move and
  // Enter picks. The pick's card comes into view below the page, with the keyboard on where it is
  // sent, never on nothing meanwhile.
  ASSERT_TRUE(start_pointing());
  count_frames_on_nothing(page);
  driver.type("\uE013\uE015" + k_key_enter);  // up to the body, down to the button, pick it
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=pick-card]')"))
      << page.text_of("[data-testid=preview-room]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=pick-send-to]"))
      << page.run("return document.activeElement?.outerHTML ?? null").dump();
  EXPECT_EQ(frames_on_nothing(page), 0);
  EXPECT_EQ(page.run("const r = document.querySelector('[data-testid=pick-card]').getBoundingClientRect();"
                     "return r.top >= 0 && r.top < window.innerHeight"),
            true);
  EXPECT_EQ(page.text_of("[data-testid=pick-selector]"), "#buy");
  // The page names a file its folder does not hold: its word stays, marked as not found there.
  EXPECT_EQ(page.text_of("[data-testid=pick-source]"), "src/App.tsx:12");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=pick-source-how]')"));
  EXPECT_EQ(page.text_of("[data-testid=pick-source-how]"), "as the page says; no such file was found in its folder");
  EXPECT_EQ(page.text_of("[data-testid=pick-text]"), "Buy <now>");
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=pick-card] b') === null"), true);
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=pick-picture]').src.startsWith("
                     "'data:image/png;base64,')"),
            true);

  // Every button of the room is named as a button is everywhere: with a capital (the previews' own
  // tabs carry their pages' names).
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=preview-room] button:not([role=tab])')]"
                     ".map((b) => b.textContent.trim()).filter((t) => !/^[A-Z]/.test(t))"),
            Json::array());

  // Sent to the agent, the pick reaches it as typed text naming the element and its source line.
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=pick-send-to] option').textContent.startsWith("
                     "'Send to ')"),
            true)
      << page.text_of("[data-testid=pick-card]");
  ASSERT_TRUE(page.click("[data-testid=pick-send]"));
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=pick-said]');"
                      "return !!e && e.textContent.startsWith('Sent to ')"))
      << page.text_of("[data-testid=pick-card]");
  std::string typed;
  poll_until([&] {
    typed.clear();
    for (const auto& run : agents.runs())
      for (const auto& line : run.inputs()) typed += line + "\n";
    return typed.find("src/App.tsx:12") != std::string::npos;
  });
  EXPECT_NE(typed.find("#buy"), std::string::npos) << typed;
  EXPECT_NE(typed.find("src/App.tsx:12"), std::string::npos) << typed;

  // Stopped: the room shows no preview and the program lists none.
  ASSERT_TRUE(page.click("[data-testid=preview-stop]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=preview-item]')"))
      << page.text_of("[data-testid=preview-room]");
  EXPECT_EQ(page.invoke("previews_list", Json::object()), Json({"ok", Json::array()}));
  write_file(build_dir() / "e2e-preview-room.png", driver.settled_screenshot_png());
}

// A live preview whose development server stops while its page shows says so in the room, and a
// new start runs the server again as a new preview beside the failed one.
TEST(PreviewWindowTest, ALivePreviewWhoseServerStopsSaysSoAndStartsAfresh) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_file(repo / "package.json", R"({"scripts": {"dev": "node server.js"}})");
  write_file(repo / "server.js",
             "const s = require('http').createServer((q, r) => r.end('<title>Live</title>live'));\n"
             "s.listen(0, '127.0.0.1', () => console.log('ready on http://localhost:' + s.address().port + '/'));\n");
  write_one_project(home.path(), "Shop", "shop", repo.path());
  WebDriver driver(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-preview-live-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=preview]')"));
  ASSERT_TRUE(page.click("[data-room=preview]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=preview-repository] option')"))
      << page.text_of("[data-testid=preview-room]");
  // The preview the room shows comes to `state`.
  const auto comes_to = [&](const std::string& state) {
    return page.eventually(
        "const e = document.querySelector('[data-testid=preview-item]');"
        "return !!e && e.dataset.state === '" +
        state + "'");
  };
  ASSERT_TRUE(page.click("[data-testid=preview-start]"));
  ASSERT_TRUE(comes_to("ready")) << page.text_of("[data-testid=preview-room]");
  const Json listed = page.invoke("previews_list", Json::object());
  ASSERT_EQ(listed[1].size(), 1u) << listed.dump();
  const Json stopped = page.invoke("session_stop", {{"id", listed[1][0]["server"]}});
  ASSERT_EQ(stopped[0], "ok") << stopped.dump();
  ASSERT_TRUE(comes_to("failed")) << page.text_of("[data-testid=preview-room]");
  EXPECT_EQ(page.text_of("[data-testid=preview-state]"), "Its development server stopped. Open it again to start it.");
  EXPECT_EQ(page.run("return !!document.querySelector('[data-testid=preview-page]')"), false);

  ASSERT_TRUE(page.click("[data-testid=preview-start]"));
  ASSERT_TRUE(comes_to("ready")) << page.text_of("[data-testid=preview-room]");
  const Json again = page.invoke("previews_list", Json::object());
  ASSERT_EQ(again[1].size(), 2u) << again.dump();
  EXPECT_EQ(again[1][0]["state"], "failed");
  EXPECT_EQ(again[1][1]["state"], "ready");
}

}  // namespace
}  // namespace morvik::testing
