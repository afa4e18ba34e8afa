// The design room in the real window: the person opens a design session on a repository from the
// Look room, its page comes up in one frame per size, an element named from the keyboard shows its
// styles with where each is written (the same rows headless Chromium gives the style fixture), one
// value is changed in the design worktree and nowhere else, and a picked element goes to an agent;
// a token changed there stays the tokens' value once that design session has ended.
#include <gtest/gtest.h>

#include <array>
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

// Types `text` over the whole value of the field `field` (a script expression) once the field holds
// it: a reading still on its way when the field first showed may set it back to the value it read,
// its value no longer selected, so the typing is tried again then.
void type_over(Page& page, WebDriver& driver, const std::string& field, const std::string& text) {
  for (int tries = 0; tries < 3; ++tries) {
    page.run("const e = " + field + "; e.focus(); e.select();");
    driver.type(text);
    if (page.eventually("return " + field + ".value === " + Json(text).dump(), std::chrono::milliseconds(500))) break;
  }
}

Json rows_without_values(const Json& inspection) {
  Json rows = Json::array();
  for (Json row : inspection["rows"]) {
    row.erase("value");
    rows.push_back(row);
  }
  return rows;
}

TEST(DesignWindowTest, ADesignSessionShowsItsFramesInspectsAndChangesAStyleInItsWorktreeAndSendsAPick) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  FakeAgents agents;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  const std::filesystem::path fixture = source_dir() / "ide/design/testdata/style_site";
  for (const char* name : {"index.html", "app.css", "extra.css"}) write_file(repo / name, read_file(fixture / name));
  write_file(repo / "design/tokens.json",
             "{\n  \"brand\": {\"$type\": \"color\", \"main\": {\"$value\": \"#111111\"}}\n}\n");
  sh_ok("git add -A && git commit -q -m site", repo.path());
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  WebDriver driver(env, build_dir() / "e2e-design-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=look]')"));

  // An agent works in the repository itself, to send a pick to.
  ASSERT_TRUE(start_agent_in_checkout(page, agents, repo.path()));

  // Opened from the keyboard, the room shows the design session's own worktree and one frame per size.
  ASSERT_TRUE(page.click("[data-room=look]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-repository] option')"))
      << page.text_of("[data-testid=design-room]");
  EXPECT_EQ(page.run("return document.body.innerText.includes('not built yet')"), false);
  page.run("document.querySelector('[data-testid=design-open]').focus()");
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=design-frame]').length === 3"))
      << page.text_of("[data-testid=design-room]");
  const std::string worktree = page.text_of("[data-testid=design-worktree]");
  EXPECT_NE(worktree.find("never to the checkout"), std::string::npos) << worktree;
  const Json keys =
      page.run("return [...document.querySelectorAll('[data-testid=design-frame]')].map(f => f.dataset.key)");
  ASSERT_EQ(keys.size(), 3u) << keys.dump();
  const std::string preview = keys[0].get<std::string>().substr(0, keys[0].get<std::string>().find('-'));
  EXPECT_EQ(keys, Json({preview + "-phone", preview + "-tablet", preview + "-desktop"}));

  // The style fixture gives the same rows in WebKitGTK as in headless Chromium, computed values aside.
  const Json golden = Json::parse(read_file(source_dir() / "ide/design/testdata/style_rows.json"));
  for (const auto& [selector, rows] : golden.items()) {
    const Json inspected = page.invoke("design_inspect", {{"frame", keys[2]}, {"selector", selector}});
    ASSERT_EQ(inspected[0], "ok") << inspected.dump();
    EXPECT_EQ(rows_without_values(inspected[1]), rows) << selector << ": " << rows_without_values(inspected[1]).dump(2);
    EXPECT_EQ(inspected[1]["project"], "Shop");
  }

  // The values are the page's own at the frame's size, not the zoomed-down frame's: the desktop frame
  // laid over its box (where the room lays it) draws text no smaller than 9 device pixels, and the
  // inspector still reads 16px/1.5 and h1's 2em.
  const Json box = page.run(
      "const r = document.querySelector('[data-testid=design-frame][data-key=\"" + keys[2].get<std::string>() +
      "\"] .design-frame-page').getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height}");
  const Json placed = page.invoke("frame_place", {{"key", keys[2]}, {"bounds", box}});
  ASSERT_EQ(placed[0], "ok") << placed.dump() << box.dump();
  ASSERT_LT(placed[1].get<double>(), 0.5) << "zoomed down far enough that 16px text would be drawn larger";
  for (const auto& [selector, font, line] : std::initializer_list<std::array<const char*, 3>>{
           {"#card", "16px", "24px"}, {".title", "32px", "48px"}, {".note", "16px", "24px"}}) {
    const Json inspected = page.invoke("design_inspect", {{"frame", keys[2]}, {"selector", selector}});
    ASSERT_EQ(inspected[0], "ok") << inspected.dump();
    Json values = Json::object();
    for (const Json& row : inspected[1]["rows"]) values[row["property"].get<std::string>()] = row["value"];
    EXPECT_EQ(values["font-size"], Json(font)) << selector << " at a zoom of " << placed[1];
    EXPECT_EQ(values["line-height"], Json(line)) << selector;
  }

  // An element named from the keyboard: its twelve rows, where each is written.
  page.run("document.querySelector('[data-testid=design-selector]').focus()");
  driver.type("#card" + k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=style-row]').length === 12"))
      << page.text_of("[data-testid=design-inspector]");
  EXPECT_EQ(page.text_of("[data-testid=style-row][data-property=padding] [data-testid=style-place]"), "index.html:7");

  // A new value typed into the padding row is written in the design worktree only, exactly there.
  const std::string edit =
      "document.querySelector('[data-testid=style-row][data-property=padding] [data-testid=style-edit]')";
  type_over(page, driver, edit, "8px");
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-changed]')"))
      << page.text_of("[data-testid=design-inspector]");
  EXPECT_EQ(page.text_of("[data-testid=design-changed]"),
            "Changed index.html:7: padding: 4px 8px; became padding: 8px;");
  const Json sessions = page.invoke("sessions_list", Json::object());
  std::string design_folder;
  for (const auto& s : sessions[1])
    if (s["label"].get<std::string>().rfind("Design \u00b7 ", 0) == 0) design_folder = s["cwd"];
  ASSERT_FALSE(design_folder.empty()) << sessions.dump();
  std::string expected = read_file(fixture / "index.html");
  expected.replace(expected.find("padding: 4px 8px;"), 17, "padding: 8px;");
  EXPECT_EQ(read_file(std::filesystem::path(design_folder) / "index.html"), expected);
  EXPECT_EQ(read_file(repo / "index.html"), read_file(fixture / "index.html"));

  // The tokens' stylesheet is not made yet: brought in step from the keyboard, the button goes and
  // the keyboard goes on to the first token's value.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=token-row][data-name=\"brand.main\"]')"))
      << page.text_of("[data-testid=design-tokens]");
  EXPECT_TRUE(page.text_of("[data-testid=token-copies] li").ends_with(": no copy yet"))
      << page.text_of("[data-testid=token-copies]");
  page.run("document.querySelector('[data-testid=tokens-write]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=tokens-write]"));
  count_frames_on_nothing(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=tokens-write]')"))
      << page.text_of("[data-testid=design-tokens]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=token-row] [data-testid=token-edit]"));
  EXPECT_EQ(frames_on_nothing(page), 0);
  EXPECT_TRUE(page.text_of("[data-testid=token-copies] li").ends_with(": in step"))
      << page.text_of("[data-testid=token-copies]");

  // A token changed from the keyboard: its file and the stylesheet made from it are written in the
  // design worktree, the checkout keeps its own.
  type_over(page, driver, "document.querySelector('[data-testid=token-row] [data-testid=token-edit]')", "#0a7cff");
  driver.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=tokens-done]');"
                      "return !!e && e.textContent.startsWith('brand.main')"))
      << page.text_of("[data-testid=design-tokens]");
  const std::string done = page.text_of("[data-testid=tokens-done]");
  EXPECT_EQ(done.rfind("brand.main: #111111 became #0a7cff; wrote ", 0), 0u) << done;
  EXPECT_NE(done.find(": design/tokens.json, "), std::string::npos) << done;
  EXPECT_NE(done.find(": design/tokens.css."), std::string::npos) << done;
  EXPECT_EQ(read_file(std::filesystem::path(design_folder) / "design/tokens.json"),
            "{\n  \"brand\": {\"$type\": \"color\", \"main\": {\"$value\": \"#0a7cff\"}}\n}\n");
  EXPECT_NE(read_file(std::filesystem::path(design_folder) / "design/tokens.css").find("  --brand-main: #0a7cff;\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(repo / "design/tokens.css"));
  EXPECT_EQ(
      page.run("return [...document.querySelectorAll('[data-testid=token-copies] li')].map(l => l.dataset.state)"),
      Json({"in-step"}));

  // Picked from the keyboard in the widest frame, the element can be sent to the agent.
  ASSERT_TRUE(page.click("[data-testid=design-pick]"));
  Json pointed;
  // The pick is armed in the preview's own page once its script has run there.
  (void)poll_until([&] {
    pointed = page.invoke("preview_point_key", {{"id", keys[2]}, {"key", "Enter"}});
    return pointed[0] == "ok" && pointed[1] == true;
  });
  ASSERT_EQ(pointed, Json({"ok", true}));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-pick-card]')"))
      << page.text_of("[data-testid=design-room]");
  // Why the picked element reads as it does: its line in the code, explained from its history.
  ASSERT_TRUE(page.click("[data-testid=design-why]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-why-said]')"))
      << page.text_of("[data-testid=design-pick-card]");
  // The element under the frame's middle holds words on two lines, which no one line of code holds.
  const std::string why = page.text_of("[data-testid=design-why-said]");
  EXPECT_TRUE(page.run("return document.querySelector('[data-testid=design-why-said]').dataset.ok") == "true" ||
              why ==
                  "Where this is in the code could not be found: the page did not say, and its words are not in "
                  "the code.")
      << why;
  page.run("document.querySelector('[data-testid=design-request]').focus()");
  driver.type("make it calmer" + k_key_enter);
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=design-send-said]');"
                      "return !!e && e.textContent.startsWith('Sent to ')"))
      << page.text_of("[data-testid=design-pick-card]");
  std::string typed;
  poll_until([&] {
    typed.clear();
    for (const auto& run : agents.runs())
      for (const auto& line : run.inputs()) typed += line + "\n";
    return typed.find("make it calmer") != std::string::npos;
  });
  EXPECT_NE(typed.find(": make it calmer"), std::string::npos) << typed;
  EXPECT_NE(typed.find("Change this in "), std::string::npos) << typed;

  // The look check from the keyboard: three new shots with their pictures, the keyboard handed to
  // Approve; approved, what was said of them before goes, the keyboard is back on "Check the
  // look", and the next check passes. Never on nothing meanwhile.
  page.run("document.querySelector('[data-testid=look-check-run]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=look-check-run]"));
  count_frames_on_nothing(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=look-summary]')", std::chrono::seconds(90)))
      << page.text_of("[data-testid=look-check]");
  EXPECT_NE(page.text_of("[data-testid=look-summary]")
                .find("'s look is not as approved — nothing approved yet for "
                      "phone, tablet, desktop."),
            std::string::npos)
      << page.text_of("[data-testid=look-summary]");
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=look-shot]')].map(s => s.dataset.state)"),
            Json({"new", "new", "new"}));
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=look-picture]').length === 3"))
      << page.text_of("[data-testid=look-check]");
  // Every button of the room is named as a button is everywhere: with a capital.
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=design-room] button')]"
                     ".map((b) => b.textContent.trim()).filter((t) => !/^[A-Z]/.test(t))"),
            Json::array());
  EXPECT_TRUE(page.has_keyboard("[data-testid=look-approve]"));
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=look-approved]')"))
      << page.text_of("[data-testid=look-check]");
  EXPECT_EQ(page.text_of("[data-testid=look-approved]"),
            "Approved design/look/home@phone.png, design/look/home@tablet.png, design/look/home@desktop.png.");
  EXPECT_EQ(page.text_of("[data-testid=look-check]").find("nothing approved yet"), std::string::npos)
      << page.text_of("[data-testid=look-check]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=look-check-run]"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(design_folder) / "design/look/home@phone.png"));
  EXPECT_FALSE(std::filesystem::exists(repo / "design/look"));
  driver.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=look-summary]');"
                      "return !!e && e.textContent.includes('looks exactly as approved at every size')",
                      std::chrono::seconds(90)))
      << page.text_of("[data-testid=look-check]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=look-check-run]"));
  EXPECT_EQ(frames_on_nothing(page), 0);
  write_file(build_dir() / "e2e-design-room.png", driver.settled_screenshot_png());

  // The design session is stopped where it was opened, from the keyboard: Stop keeps the keyboard
  // while the session stops, and the line saying it has stopped takes it, never on nothing. Its
  // work lands: the static page, which has no dev or start script, is checked at the landing as
  // the room checked it, and passes.
  page.run("document.querySelector('[data-testid=design-stop]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=design-stop]"));
  count_frames_on_nothing(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-stopped]')"))
      << page.text_of("[data-testid=design-session]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=design-stopped]"));
  EXPECT_EQ(frames_on_nothing(page), 0);
  std::string design_id;
  const Json listed = page.invoke("sessions_list", Json::object());
  for (const auto& s : listed[1])
    if (s["label"].get<std::string>().rfind("Design \u00b7 ", 0) == 0) design_id = s["id"];
  const Json landed = page.invoke("landing_land", {{"project", "Shop"}, {"sessions", {design_id}}});
  ASSERT_EQ(landed[0], "ok") << landed.dump();
  ASSERT_EQ(landed[1].size(), 1u) << landed.dump() << page.invoke("landing_plan", {{"project", "Shop"}}).dump()
                                  << page.invoke("sessions_list", Json::object()).dump();
  EXPECT_TRUE(landed[1][0]["problem"].is_null()) << landed.dump();
  EXPECT_TRUE(std::filesystem::exists(repo / "design/look/home@phone.png"));
  EXPECT_EQ(read_file(repo / "index.html"), expected);
}

// A look configuration too large to be one is refused when the room opens, with the sentence that
// says so, rather than taken for an absent one and checked at the default sizes.
TEST(DesignWindowTest, AnOversizedLookConfigurationIsRefusedWithItsSentence) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_file(repo / "index.html", "<!doctype html><title>t</title><p>hello</p>\n");
  write_file(repo / "design/look.json", std::string((1 << 20) + 1, ' ') + "{}");
  sh_ok("git add -A && git commit -q -m site", repo.path());
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-design-look-config-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=look]')"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_add", {{"project", "Shop"}, {"path", repo.path().string()}})[0], "ok");

  ASSERT_TRUE(page.click("[data-room=look]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-repository] option')"))
      << page.text_of("[data-testid=design-room]");
  ASSERT_TRUE(page.click("[data-testid=design-open]"));
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=design-open-said]')", std::chrono::seconds(60)))
      << page.text_of("[data-testid=design-room]");
  EXPECT_EQ(page.text_of("[data-testid=design-open-said]"),
            "design/look.json could not be read: it is larger than 1 MiB.");
  EXPECT_EQ(page.run("return !!document.querySelector('[data-testid=design-frames]')"), false);
}

// A token changed in the provider's design session is what the room shows afterwards, also once that
// session has ended: its worktree still holds the change, which the checkout never saw.
TEST(DesignWindowTest, ATokenChangedInADesignSessionThatEndedIsStillTheTokensValue) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const std::filesystem::path app = work / "app", site = work / "site";
  for (const auto& repo : {app, site}) {
    make_repository(repo);
    write_file(repo / "index.html", "<!doctype html><title>t</title><p>hello</p>\n");
  }
  write_file(app / "design/tokens.json", "{\"brand\": {\"$type\": \"color\", \"main\": {\"$value\": \"#111111\"}}}\n");
  for (const auto& repo : {app, site}) sh_ok("git add -A && git commit -q -m site", repo);
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-design-tokens-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=look]')"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Shop"}})[0], "ok");
  for (const auto& repo : {app, site})
    ASSERT_EQ(page.invoke("repository_add", {{"project", "Shop"}, {"path", repo.string()}})[0], "ok");
  const Json uses = page.invoke("repository_uses", {{"project", "Shop"}, {"path", site.string()}, {"uses", {"app"}}});
  ASSERT_EQ(uses[0], "ok") << uses.dump();

  const auto open_room = [&](const std::filesystem::path& repo) {
    EXPECT_TRUE(page.click("[data-room=look]"));
    EXPECT_TRUE(page.eventually("return !!document.querySelector('[data-testid=design-repository] option')"))
        << page.text_of("[data-testid=design-room]");
    page.run("const s = document.querySelector('[data-testid=design-repository]'); s.value = " +
             Json(repo.string()).dump() + "; s.dispatchEvent(new Event('change', {bubbles: true}));");
    EXPECT_TRUE(page.click("[data-testid=design-open]"));
    return page.eventually("return !!document.querySelector('[data-testid=token-row][data-name=\"brand.main\"]')");
  };
  const std::string edit = "document.querySelector('[data-testid=token-row] [data-testid=token-edit]')";

  ASSERT_TRUE(open_room(app)) << page.text_of("[data-testid=design-room]");
  type_over(page, driver, edit, "#0a7cff");
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=tokens-done]')"))
      << page.text_of("[data-testid=design-tokens]");

  // The provider's design session ends; the room is opened again for the repository that uses it.
  const auto design_session_of_app = [&] {
    const Json sessions = page.invoke("sessions_list", Json::object());
    for (const auto& s : sessions[1])
      if (s["label"] == "Design \u00b7 app") return s;
    return Json();
  };
  const Json ending = design_session_of_app();
  ASSERT_TRUE(ending.is_object());
  ASSERT_EQ(page.invoke("session_stop", {{"id", ending["id"]}})[0], "ok");
  ASSERT_TRUE(poll_until([&] { return design_session_of_app()["live"] == false; }));
  ASSERT_TRUE(page.click("[data-room=team]"));
  ASSERT_TRUE(open_room(site)) << page.text_of("[data-testid=design-room]");
  EXPECT_EQ(page.run("return " + edit + ".value"), "#0a7cff") << page.text_of("[data-testid=design-tokens]");
  EXPECT_EQ(
      page.run("return [...document.querySelectorAll('[data-testid=token-copies] li')].map(l => l.dataset.state)"),
      Json({"in-step", "in-step"}));
  EXPECT_EQ(page.run("return !!document.querySelector('[data-testid=tokens-write]')"), false);
}

}  // namespace
}  // namespace morvik::testing
