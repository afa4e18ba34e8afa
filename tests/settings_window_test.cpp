// Settings in the real window: a room's key changed by pressing a new chord, kept in
// keybindings.json, still working after the program starts again, and put back by Reset; the
// release notes the program carries, with their pictures, searched and marked seen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "common/crypto/base64.hpp"
#include "testsupport/connections_fixture.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
const std::string k_alt = "\uE00A";

// Polls the file until it holds `expected` (or the patience runs out); answers what it last held.
std::string file_settles(const std::filesystem::path& file, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + k_window_patience;
  std::string held;
  while (std::chrono::steady_clock::now() < deadline) {
    held = std::filesystem::exists(file) ? read_file(file) : "(none)";
    if (held == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return held;
}

class KeysWindow {
 public:
  KeysWindow(const std::map<std::string, std::string>& env, const std::string& log) : driver(env, build_dir() / log) {
    driver.start_session(build_dir() / "ide" / "morvik-ide");
  }
  bool eventually(const std::string& script) { return driver.wait_until(script); }
  void run(const std::string& script) { driver.execute(script); }
  std::string title() {
    return Json::parse(driver.execute("return document.querySelector('#room-title').textContent")).get<std::string>();
  }
  std::string chord_of(const std::string& binding) {
    return Json::parse(driver.execute("const r = document.querySelector('[data-binding=\"" + binding +
                                      "\"] [data-testid=key-chord]'); return r ? r.textContent : '(none)'"))
        .get<std::string>();
  }
  WebDriver driver;
};

TEST(KeysWindow, ARoomKeyChangedByPressingAChordWorksAfterARestart) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  const auto file = home / "com.morvik.ide" / "keybindings.json";

  {
    KeysWindow w(env, "e2e-keys-webdriver.log");
    ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-room=settings]')"));
    w.run("document.querySelector('[data-room=settings]').click()");
    ASSERT_TRUE(
        w.eventually("return !!document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-change]')"));
    EXPECT_EQ(w.chord_of("room.machine"), "Ctrl+8");
    w.run("document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-change]').click()");
    ASSERT_TRUE(
        w.eventually("return document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-chord]')"
                     ".textContent === 'Press a key…'"));
    w.driver.chord({k_alt, "m"});
    ASSERT_TRUE(
        w.eventually("return document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-chord]')"
                     ".textContent === 'Alt+M'"))
        << w.chord_of("room.machine");
    EXPECT_EQ(file_settles(file, "{\n  \"room.machine\": \"Alt+M\"\n}"), "{\n  \"room.machine\": \"Alt+M\"\n}");
    EXPECT_EQ(w.title(), "Settings");
  }

  // The program starts again over the same data folder.
  KeysWindow w(env, "e2e-keys-2-webdriver.log");
  // Once the window has read the person's keys (Settings shows them), the new chord opens the room.
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-room=settings]')"));
  w.run("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(
      w.eventually("return document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-chord]')"
                   ".textContent === 'Alt+M'"))
      << w.chord_of("room.machine");
  w.driver.chord({k_alt, "m"});
  ASSERT_TRUE(w.eventually("return document.querySelector('#room-title').textContent === 'Machine'")) << w.title();
  w.driver.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(w.eventually("return document.querySelector('#room-title').textContent === 'Projects'")) << w.title();
  // The old chord no longer opens the room.
  w.driver.chord({k_key_ctrl, "8"});
  EXPECT_EQ(Json::parse(w.driver.execute_async("const done = arguments[0]; requestAnimationFrame(() => "
                                               "requestAnimationFrame(() => done(document.querySelector("
                                               "'#room-title').textContent)))")),
            "Projects");

  // Reset puts the default back, and the file keeps nothing.
  w.run("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(
      w.eventually("return !!document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-reset]')"));
  w.run("document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-reset]').click()");
  ASSERT_TRUE(
      w.eventually("return document.querySelector('[data-binding=\"room.machine\"] [data-testid=key-chord]')"
                   ".textContent === 'Ctrl+8'"))
      << w.chord_of("room.machine");
  EXPECT_EQ(file_settles(file, "{}"), "{}");
  w.driver.chord({k_key_ctrl, "8"});
  EXPECT_TRUE(w.eventually("return document.querySelector('#room-title').textContent === 'Machine'")) << w.title();
}

// A key of the person's own fits the rail's badge, and Settings' controls wear the interface's own
// style.
TEST(KeysWindow, AnOwnKeyFitsTheRailAndControlsWearTheInterfacesStyle) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  write_file(home / "com.morvik.ide" / "keybindings.json", R"({"room.machine": "Ctrl+Shift+Y"})");
  KeysWindow w(window_test_env(xvfb, runtime.path(), home.path()), "e2e-keys-own-webdriver.log");
  ASSERT_TRUE(
      w.eventually("const k = document.querySelector('.rail [data-room=machine] .rail-key');"
                   "return !!k && k.textContent === '⌃⇧Y'"))
      << w.driver.execute("return document.querySelector('.rail [data-room=machine]').outerHTML");
  EXPECT_EQ(Json::parse(w.driver.execute(
                "const k = document.querySelector('.rail [data-room=machine] .rail-key');"
                "const item = k.closest('.rail-item').getBoundingClientRect(), r = k.getBoundingClientRect();"
                "return k.scrollWidth <= k.clientWidth && r.right <= item.right && r.left >= item.left")),
            true);

  w.run("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(
      w.eventually("return !!document.querySelector('[data-testid=updates-check-now]')"
                   " && !!document.querySelector('[data-testid=whats-new-search]')"));
  // (The face of a field's placeholder is not among the styles the page can read back.)
  const Json looks = Json::parse(w.driver.execute(R"JS(
    const look = (e) => { const s = getComputedStyle(e);
      return [s.backgroundColor, s.borderTopLeftRadius, s.borderTopColor, s.color].join(' '); };
    const button = [...document.querySelectorAll('button.btn')].find((b) => !b.classList.contains('btn-primary')
      && !b.classList.contains('btn-danger') && b.dataset.testid !== 'updates-check-now');
    const check = document.querySelector('[data-testid=updates-check-now]');
    const search = document.querySelector('[data-testid=whats-new-search]');
    // A field at rest: the first start's question has the keyboard on its own.
    const field = document.querySelector('input.field:not([data-testid=whats-new-search]):not(:focus)');
    return { button: [look(check), look(button)], search: [look(search), look(field)] };
  )JS"));
  EXPECT_EQ(looks["button"][0], looks["button"][1]) << looks.dump();
  EXPECT_EQ(looks["search"][0], looks["search"][1]) << looks.dump();
}

// The brightest ink inside the element `selector` finds, on the window's picture as it is now:
// its text, on the interface's dark fields. From 0 to 765 (the sum of the three channels).
int brightest_ink(KeysWindow& w, const std::string& selector) {
  w.driver.execute_async(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)))");
  const std::string picture = crypto::base64_encode(w.driver.settled_screenshot_png());
  return Json::parse(w.driver.execute_async(R"JS(
    const [selector, picture, done] = arguments;
    const e = document.querySelector(selector), r = e.getBoundingClientRect(), k = window.devicePixelRatio;
    const bytes = Uint8Array.from(atob(picture), (c) => c.charCodeAt(0));
    createImageBitmap(new Blob([bytes], { type: 'image/png' })).then((image) => {
      const canvas = document.createElement('canvas');
      canvas.width = image.width; canvas.height = image.height;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(image, 0, 0);
      // Inside the border, where only the field's text is drawn.
      const x = Math.ceil((r.left + 3) * k), y = Math.ceil((r.top + 3) * k);
      const px = ctx.getImageData(x, y, Math.floor((r.width - 6) * k), Math.floor((r.height - 6) * k)).data;
      let most = 0;
      for (let i = 0; i < px.length; i += 4) most = Math.max(most, px[i] + px[i + 1] + px[i + 2]);
      done(most);
    }, (e) => done(-1));
  )JS",
                                            Json::array({selector, picture}).dump()))
      .get<int>();
}

// A small set of exclusive choices is a row of the interface's own chips, not the browser's radio
// buttons, one stop for Tab and moved by the arrow keys; a field's hint is drawn fainter than a value
// typed into it.
TEST(KeysWindow, ChoicesAreTheInterfacesChipsAndAFieldsHintIsFainterThanAValue) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  KeysWindow w(window_test_env(xvfb, runtime.path(), home.path()), "e2e-controls-webdriver.log");
  const std::string tab = "\uE004", right = "\uE014";
  const auto checked = [&](const std::string& group) {
    return Json::parse(
        w.driver.execute("return [...document.querySelectorAll(arguments[0] + ' [role=radio]')]"
                         ".map((c) => c.dataset.keep + ':' + c.getAttribute('aria-checked'))",
                         Json::array({group}).dump()));
  };
  const auto keyboard_at = [&] {
    return Json::parse(
        w.driver.execute("return document.activeElement.dataset.keep ?? document.activeElement.tagName"));
  };
  const std::string look =
      "const s = getComputedStyle(document.querySelector(arguments[0]));"
      "return [s.backgroundColor, s.borderTopColor, s.borderTopLeftRadius, s.color, s.fontWeight].join(' ')";

  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-testid=new-project-open]')"));
  w.run("document.querySelector('[data-testid=new-project-open]').click()");
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-testid=project-keep] [role=radio]')"));
  EXPECT_EQ(Json::parse(w.driver.execute("return document.querySelectorAll('[data-testid=new-project] "
                                         "input[type=radio]').length")),
            0);
  EXPECT_EQ(checked("[data-testid=project-keep]"), Json::array({"private:true", "plain:false"}));
  // From the field before it, Tab lands on the chosen chip; the arrow chooses the next, and Tab
  // leaves the row.
  ASSERT_TRUE(w.eventually("return document.activeElement.dataset.testid === 'project-name'"));
  w.driver.type("Cart");
  w.run("document.querySelector('[data-testid=new-project] input.mono').focus()");
  w.driver.type(tab);
  EXPECT_TRUE(w.eventually("return document.activeElement.dataset.keep === 'private'")) << keyboard_at();
  w.driver.type(right);
  EXPECT_TRUE(w.eventually("return document.activeElement.dataset.keep === 'plain'")) << keyboard_at();
  EXPECT_EQ(checked("[data-testid=project-keep]"), Json::array({"private:false", "plain:true"}));
  w.driver.type(tab);
  EXPECT_EQ(Json::parse(w.driver.execute("return document.activeElement.dataset.testid ?? ''")), "project-start");
  const Json chosen =
      Json::parse(w.driver.execute(look, Json::array({"[data-testid=project-keep] [aria-checked=true]"}).dump()));

  // The same chip as Settings' own choices.
  w.run("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-glass][aria-checked=true]')"));
  EXPECT_EQ(chosen, Json::parse(w.driver.execute(look, Json::array({"[data-glass][aria-checked=true]"}).dump())));

  // The hint "Work, Personal…" and the same words typed in.
  ASSERT_TRUE(w.eventually("return document.querySelector('#account-add-label').placeholder === 'Work, Personal…'"));
  w.run("const f = document.querySelector('#account-add-label'); f.scrollIntoView({ block: 'center' }); f.blur()");
  const int hint = brightest_ink(w, "#account-add-label");
  w.run(
      "const f = document.querySelector('#account-add-label'); f.value = f.placeholder;"
      "f.dispatchEvent(new Event('input', { bubbles: true })); f.blur()");
  const int value = brightest_ink(w, "#account-add-label");
  ASSERT_GT(value, 300) << "the value's ink was not found";
  EXPECT_LT(hint, value * 3 / 5) << "the hint's ink " << hint << " against the value's " << value;
}

TEST(WhatsNewWindow, TheProgramsOwnChangesShowWithTheirPicturesAreSearchedAndMarkedSeenAndUpdatesKeepTheirChoice) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  KeysWindow w(window_test_env(xvfb, runtime.path(), home.path()), "e2e-whats-new-webdriver.log");
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-room=settings]')"));
  w.run("document.querySelector('[data-room=settings]').click()");
  const auto search = [&](const std::string& query) {
    w.run("const s = document.querySelector('[data-testid=whats-new-search]'); s.value = " + Json(query).dump() +
          "; s.dispatchEvent(new Event('input', { bubbles: true }))");
  };
  // A change the program carries, found by words of its title and of whom it is for, its picture
  // drawn from the program's own folder.
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-testid=whats-new-search]')"));
  search("KEYBOARD people");
  ASSERT_TRUE(
      w.eventually("const p = document.querySelector('[data-change=key-bindings] "
                   "[data-testid=whats-new-picture]'); return !!p && p.complete && p.naturalWidth > 100"));
  search("keyb");  // whole words only
  ASSERT_TRUE(
      w.eventually("const e = document.querySelector('[data-testid=whats-new-empty]');"
                   "return !!e && e.textContent === 'No change holds all of those words.'"));
  search("");
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-testid=whats-new-seen]')"));

  w.run("document.querySelector('[data-testid=whats-new-seen]').click()");
  ASSERT_TRUE(
      w.eventually("const e = document.querySelector('[data-testid=whats-new-empty]');"
                   "return !!e && e.textContent === 'Nothing new since you last looked.'"));
  const auto seen = Json::parse(read_file(home / "com.morvik.ide" / "whats-new.json"));
  EXPECT_EQ(Json("Morvik " + seen["seen"].get<std::string>()),
            Json::parse(w.driver.execute("return document.querySelector('[data-testid=status-version]').textContent")));
  EXPECT_FALSE(seen["ids"].empty()) << seen.dump();

  // The usual account says what it is in words, without the program's own id for it; choosing an
  // account reads as a sentence.
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-account=claude] .account-note')"));
  EXPECT_EQ(
      Json::parse(w.driver.execute("return document.querySelector('[data-account=claude] .account-note').textContent")),
      "how Claude Code is signed in outside Morvik");
  EXPECT_EQ(Json::parse(w.driver.execute("return !!document.querySelector('[data-account=claude] .account-id')")),
            false);
  EXPECT_EQ(Json::parse(w.driver.execute(
                "return [...document.querySelector('[data-testid=accounts-choose] .form-row').children]"
                ".map((e) => e.tagName === 'SELECT' ? e.selectedOptions[0].textContent : e.textContent)")),
            Json::array({"For", "GitHub", "use", "no account of its own (clears an earlier choice)", "everywhere"}));

  // Updates: the check on open, switched off, is kept.
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-testid=updates-check-on-open]')"));
  EXPECT_EQ(
      Json::parse(w.driver.execute("return document.querySelector('[data-testid=updates-check-on-open]').checked")),
      true);
  w.run("document.querySelector('[data-testid=updates-check-on-open]').click()");
  EXPECT_EQ(file_settles(home / "com.morvik.ide" / "updates.json",
                         "{\n  \"checkOnOpen\": false,\n  \"checkChosen\": true\n}"),
            "{\n  \"checkOnOpen\": false,\n  \"checkChosen\": true\n}");

  // Checking now asks the build's endpoint, which a test machine cannot reach: the card says so and
  // offers nothing to install.
  w.run("document.querySelector('[data-testid=updates-check-now]').click()");
  ASSERT_TRUE(
      w.eventually("const e = document.querySelector('[data-testid=updates-checked]');"
                   "return !!e && /^Morvik could not reach the update service: [a-z].+[^.]\\. "
                   "Check now tries again\\.$/.test(e.textContent)"))
      << w.driver.execute("return document.querySelector('[data-testid=updates-checked]').textContent");
  EXPECT_EQ(Json::parse(w.driver.execute("return !!document.querySelector('[data-testid=updates-install]')")), false);

  // Away and back, what the check on open met is not said again.
  w.run("document.querySelector('.rail [data-room=projects]').click()");
  ASSERT_TRUE(w.eventually("return !document.querySelector('[data-testid=updates-settings]')"));
  w.run("document.querySelector('.rail [data-room=settings]').click()");
  ASSERT_TRUE(w.eventually("return !!document.querySelector('[data-testid=updates-check-now]')"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Json::parse(w.driver.execute("return !!document.querySelector('[data-testid=updates-checked]')")), false);
}

// What Settings gained, by keyboard: a machine's address read as it is typed (and refused as the
// program words it), who may use a connection, and the loop's live map and take-over, which answer
// the program's not-running sentence in this build.
TEST(SettingsWindow, ReadsAnAddressAsTypedChoosesWhoMayUseAConnectionAndAsksTheLoop) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home, repo;
  write_one_project(home.path(), "Shop", "shop", repo.path());
  const auto connections = home / "com.morvik.ide" / "connections" / connections_file("Shop", "shop");
  write_file(connections, board_for_agents("Shop"));
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-settings-gains-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=settings]')"));
  d.chord({k_key_ctrl, "9"});
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=machines-settings] input[name=address]')"));

  page.run("document.querySelector('[data-testid=machines-settings] input[name=address]').focus()");
  // Each key asks again; what shows is the reading of all that is typed.
  const auto settles_on = [&](const std::string& selector, const std::string& text) {
    return page.eventually("const e = document.querySelector(" + Json(selector).dump() +
                           "); return !!e && e.innerText === " + Json(text).dump());
  };
  d.type("'me@box:/srv/app/'");
  EXPECT_TRUE(
      settles_on("[data-testid=address-reading]", "\u201capp\u201d: /srv/app/ on box as me, kept as me@box:/srv/app/."))
      << page.text_of("[data-testid=machines-settings]");
  d.chord({k_key_ctrl, "a"});
  d.type("https://github.com/ana/shop");
  EXPECT_TRUE(settles_on("[data-testid=address-refusal]",
                         "https://github.com/ana/shop is a web address. For a repository on GitHub or elsewhere, add "
                         "it as a repository; for a machine, give user@host:/path."))
      << page.text_of("[data-testid=machines-settings]");
  EXPECT_EQ(page.run("return !!document.querySelector('[data-testid=address-reading]')"), false);

  // Who may use the board: the orchestrators, in the shop's repository.
  const std::string row = "[data-testid=connectors-panel] [data-connector=board]";
  const std::string helpers = row + " [data-action=helpers]";
  ASSERT_TRUE(page.eventually("return !!document.querySelector(" + Json(helpers).dump() + ")"));
  page.run("document.querySelector(arguments[0]).focus()", {helpers});
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return document.activeElement?.dataset?.who === 'agent'"));
  d.type("\uE014");
  ASSERT_TRUE(page.eventually("return document.activeElement?.dataset?.who === 'orchestrator'"));
  page.run(
      "const s = document.querySelector('[data-testid=connector-helpers-where]'); s.value = arguments[0];"
      "s.dispatchEvent(new Event('change', { bubbles: true }));"
      "document.querySelector('[data-action=helpers-keep]').focus()",
      {repo.path().string()});
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=connector-helpers]')"));
  EXPECT_EQ(page.text_of(row + " .connection-text"),
            "board \u00b7 Connected; not signed in yet \u00b7 for the orchestrators in " + repo.path().string());
  EXPECT_EQ(Json::parse(read_file(connections))["connections"][0]["helpers"],
            Json::parse(R"([{"role":"orchestrator","repository":)" + Json(repo.path().string()).dump() + "}]"));
  EXPECT_TRUE(page.eventually("return document.activeElement?.dataset?.action === 'helpers'"));

  // The loop's map and a take-over of the shop with its records folder.
  const std::string not_running = "The orchestrator loop is not running: this build can't turn it on.";
  page.run("document.querySelector('[data-testid=loop-map]').focus()");
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=loop-map-said]')"));
  EXPECT_EQ(page.text_of("[data-testid=loop-map-said]"), not_running);
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-testid=take-over-records]').value !== ''"));
  EXPECT_EQ(page.text_of("[data-testid=take-over-hand]"), "Hand Shop to the loop");
  page.run("document.querySelector('[data-testid=take-over-hand]').focus()");
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=take-over-said]')"));
  EXPECT_EQ(page.text_of("[data-testid=take-over-said]"), not_running);
}

}  // namespace
}  // namespace morvik::testing
