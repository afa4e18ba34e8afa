// The projects room of the real `morvik-ide` window under a private X server, driven through
// WebKitWebDriver, over real git repositories in temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class ProjectsRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();  // before the program starts, so its git runs inherit the fixture's configuration
    // A person who has said who they are: the first-run question, which comes by itself once the
    // person is read and takes the keyboard if it finds it on nothing, stays out of these tests.
    write_file(data_dir_.path() / "com.morvik.ide" / "person.json",
               R"({"name": "Ada", "standing": "Head of Platform"})");
    before_start();
    const auto env = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-projects-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(driver_->wait_until("return !!document.querySelector('[data-testid=projects-room][aria-busy=false]')"))
        << "the projects room did not come up";
  }

  // What the data folder holds before the program starts, beyond the person.
  virtual void before_start() {}
  std::filesystem::path data_folder() const { return data_dir_.path() / "com.morvik.ide"; }

  // Runs `body` (a script ending in a value) and tells whether it came out true within a while.
  bool eventually(const std::string& body) { return driver_->wait_until(body); }

  // Types `value` into the input that `selector` finds, as the person would.
  void type(const std::string& selector, const std::string& value) {
    driver_->execute(
        "const el = document.querySelector(arguments[0]); el.focus(); el.value = arguments[1];"
        "el.dispatchEvent(new Event('input', { bubbles: true }));",
        Json::array({selector, value}).dump());
  }
  // Clicks what `selector` finds once it is there.
  void click(const std::string& selector) {
    ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(selector).dump() + ")"))
        << selector << " is not there";
    driver_->execute("document.querySelector(arguments[0]).click()", Json::array({selector}).dump());
  }
  // Calls a command from the page; ["ok", value] or ["err", sentence].
  Json invoke(const std::string& name, const Json& args) {
    return Json::parse(driver_->execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__MORVIK__.invoke(arguments[0], arguments[1]).then((v) => done(['ok', v]), (e) => done(['err', e]));",
        Json::array({name, args}).dump()));
  }
  // A script giving the facts a repository's row shows, in order, or null when the row is not there.
  static std::string facts_of(const std::filesystem::path& folder) {
    return "(() => { const row = document.querySelector('[data-repository=' + CSS.escape(" +
           Json(folder.string()).dump() +
           ") + ']'); return row ? Array.from(row.querySelectorAll('[data-fact]')).map((f) => f.textContent) : null; "
           "})()";
  }
  // Waits until the row shows `facts`; says what it shows otherwise.
  ::testing::AssertionResult shows(const std::filesystem::path& folder, const Json& facts) {
    if (eventually("return JSON.stringify(" + facts_of(folder) + ") === " + Json(facts.dump()).dump()))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << folder << " shows " << driver_->execute("return " + facts_of(folder));
  }

  // How many calls of each name the window has made so far, as the program counted them.
  Json calls() {
    return Json::parse(driver_->execute_async(
        "const done = arguments[arguments.length - 1];"
        "const off = window.__MORVIK__.listen('morvik-probe-calls-counted', (m) => { off(); done(m.payload); });"
        "window.__MORVIK__.invoke('plugin:event|emit', { event: 'morvik-probe-calls', payload: null });"));
  }
  // The count of `projects_list` calls once the window has gone quiet: the same in several readings
  // in a row, each a while apart. A reading still on its way would show up in one of them.
  int settled_list_readings(int at_least) {
    const auto until = std::chrono::steady_clock::now() + k_window_patience;
    int count = -1, same = 0;
    while (std::chrono::steady_clock::now() < until) {
      const int now = calls().value("projects_list", 0);
      same = now == count ? same + 1 : 0;
      count = now;
      if (count >= at_least && same >= 3) break;
      std::this_thread::sleep_for(300ms);
    }
    return count;
  }

  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;  // the program's data folder: a test never touches the person's own
  TempDir sources_;   // the repositories added to projects
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(ProjectsRoom, CreatesAProjectShowsItsRepositoriesAndEveryRefusalAsWritten) {
  auto& d = *driver_;
  const auto api = sources_ / "api";
  make_repository(api);
  sh_ok("git checkout -q -b trunk && git remote add origin https://example.invalid/acme/api.git", api);
  const auto notes = sources_ / "notes";
  write_file(notes / "todo.txt", "ship it\n");

  type("[data-testid=create-name]", "  Shop ");
  click("[data-testid=create-project]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-project=Shop]')"));
  EXPECT_TRUE(eventually("return document.querySelector('[data-testid=create-name]').value === ''"));

  // The folder dialog can't be driven here: the page adds the folders as the dialog's answer would.
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", api.string()}})[0], "ok");
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", notes.string()}})[0], "ok");
  // The room reads the list again on projects-changed: the branch and the history show.
  EXPECT_TRUE(shows(api, {"trunk", "shared history", "no Morvik brain yet"}));
  EXPECT_TRUE(shows(notes, {"no history", "no Morvik brain yet"}));

  // A plain folder can be given a private history from its row.
  d.execute(
      "Array.from(document.querySelector('[data-repository=' + CSS.escape(arguments[0]) + ']')"
      ".querySelectorAll('button')).find((b) => b.textContent === 'Start a private history').click()",
      Json::array({notes.string()}).dump());
  EXPECT_TRUE(shows(notes, {"main", "private history", "no Morvik brain yet"}));

  // Its decisions say once that it has no brain, and offer to add one.
  const std::string api_row = "[data-repository=\"" + api.string() + "\"]";
  click(api_row + " [data-testid=repository-record]");
  ASSERT_TRUE(
      eventually("const e = document.querySelector('[data-testid=record-no-brain] span');"
                 "return !!e && e.textContent.startsWith('This repository')"));
  EXPECT_TRUE(
      eventually("return document.querySelector('[data-testid=record-no-brain] span').textContent === "
                 "'This repository has no Morvik brain. Once it has one, every agent here reads the decisions "
                 "recorded in it first.'"))
      << d.execute("return document.querySelector('[data-testid=record-view]').innerText");
  EXPECT_EQ(Json::parse(d.execute("return document.querySelector('[data-testid=record-view]').innerText"
                                  ".split('Morvik brain').length - 1")),
            1)
      << d.execute("return document.querySelector('[data-testid=record-view]').innerText");
  click(api_row + " [data-testid=record-add-brain]");
  EXPECT_TRUE(eventually("return !!document.querySelector('" + api_row + " [data-testid=adoption-panel]')"));
  // Escape folds the adoption panel and the decisions, and the keyboard is back on their buttons.
  const auto keyboard_on = [&](const std::string& selector) {
    return eventually("return document.activeElement === document.querySelector(" + Json(selector).dump() + ")");
  };
  const std::string escape = "\uE00C";
  ASSERT_TRUE(eventually("return !!document.activeElement.closest('[data-testid=adoption-panel]')"))
      << d.execute("return document.activeElement.outerHTML.slice(0, 120)");
  d.type(escape);
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=adoption-panel]')"));
  EXPECT_TRUE(keyboard_on(api_row + " [data-testid=repository-adopt]"));
  d.execute("document.querySelector(arguments[0]).focus()",
            Json::array({api_row + " [data-testid=repository-record]"}).dump());
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=record-view]')"));
  d.type(escape);
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=record-view]')"));
  EXPECT_TRUE(keyboard_on(api_row + " [data-testid=repository-record]"));

  // Refusals are the program's own sentences, untouched: a name taken in other letter case, and a
  // folder that is already part of the project.
  type("[data-testid=create-name]", "shop");
  click("[data-testid=create-project]");
  EXPECT_TRUE(
      eventually("const s = document.querySelector('.projects-bar ~ [data-testid=projects-said]');"
                 "return !!s && s.textContent === 'There is already a project called \"shop\".'"))
      << d.execute("return document.querySelector('.projects-room').innerText");
  EXPECT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", api.string()}}),
            Json({"err", api.string() + " is already part of \"Shop\"."}));

  const std::string png = d.settled_screenshot_png();
  ASSERT_EQ(png.substr(1, 3), "PNG");
  const auto folder = build_dir() / "artefacts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "morvik-ide-projects-room.png", std::ios::binary) << png;

  // Taking a repository out asks first, then the row goes; the folder stays.
  d.execute(
      "document.querySelector('[data-repository=' + CSS.escape(arguments[0]) + '] "
      "[data-testid=repository-remove]').click()",
      Json::array({api.string()}).dump());
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-project=Shop] [data-testid=confirm-yes]')"));
  click("[data-project=Shop] [data-testid=confirm-yes]");
  EXPECT_TRUE(eventually("return " + facts_of(api) + " === null"));
  EXPECT_TRUE(std::filesystem::exists(api / "README.md"));

  // Put away, brought back, then removed after the question.
  click("[data-project=Shop] [data-testid=project-put-away]");
  ASSERT_TRUE(
      eventually("return !!document.querySelector('[data-testid=projects-away-toggle]')"
                 " && !document.querySelector('[data-testid=projects-list] [data-project=Shop]')"));
  click("[data-testid=projects-away-toggle]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=projects-away] [data-project=Shop]')"));
  click("[data-project=Shop] [data-testid=project-bring-back]");
  ASSERT_TRUE(
      eventually("return !!document.querySelector('[data-testid=projects-list] [data-project=Shop]')"
                 " && !document.querySelector('[data-testid=projects-away-toggle]')"));
  click("[data-project=Shop] [data-testid=project-remove]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-project=Shop] [data-testid=confirm-yes]')"));
  click("[data-project=Shop] [data-testid=confirm-yes]");
  EXPECT_TRUE(eventually("return !document.querySelector('[data-project=Shop]')"))
      << d.execute("return document.querySelector('.projects-room').innerText");
  EXPECT_EQ(invoke("projects_list", Json::object())[1]["projects"], Json::array());
}

// After a form, a question or the folder chooser closes, the keyboard is back on the control that
// opened it (or on the field that takes the next name); Escape closes every form.
TEST_F(ProjectsRoom, TheKeyboardReturnsWhereItWasWhenAFormOrQuestionCloses) {
  auto& d = *driver_;
  const std::string escape = "\uE00C";
  const auto focus = [&](const std::string& selector) {
    d.execute("document.querySelector(arguments[0]).focus()", Json::array({selector}).dump());
  };
  const auto keyboard_on = [&](const std::string& selector) {
    return eventually("return document.activeElement === document.querySelector(" + Json(selector).dump() + ")");
  };
  const auto where = [&] { return d.execute("return document.activeElement.outerHTML.slice(0, 120)"); };

  // Enter in the name field creates the project; the field has the keyboard again for the next,
  // and stays where it was: the project's rooms come in below the list, not above the bar.
  const std::string bar_top = "return Math.round(document.querySelector('.projects-bar').getBoundingClientRect().top)";
  const Json top = Json::parse(d.execute(bar_top));
  type("[data-testid=create-name]", "Shop");
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-project=Shop]')"));
  EXPECT_TRUE(keyboard_on("[data-testid=create-name]")) << where();
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=project-rooms]')"));
  EXPECT_EQ(Json::parse(d.execute(bar_top)), top);

  // A refusal stays until what it answered changes: the name typed again takes it back.
  type("[data-testid=create-name]", "Shop");
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.querySelector('.projects-bar ~ [data-testid=projects-said]')"));
  // The refusal is shown while the field is still disabled; it takes the keyboard back a frame later.
  ASSERT_TRUE(keyboard_on("[data-testid=create-name]")) << where();
  d.type("s");
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=projects-said]')"));
  EXPECT_EQ(Json::parse(d.execute("return document.querySelector('[data-testid=create-name]').value")), "Shops");
  // And a later change to the list, made anywhere, takes it back too.
  d.chord({k_key_ctrl, "a"});
  d.type("Shop" + k_key_enter);
  ASSERT_TRUE(
      eventually("const s = document.querySelector('[data-testid=projects-said]');"
                 "return !!s && s.textContent === 'There is already a project called \"Shop\".'"))
      << d.execute("return document.querySelector('[data-testid=projects-said]')?.textContent");
  ASSERT_EQ(invoke("project_create", {{"name", "Cart"}})[0], "ok");
  EXPECT_TRUE(
      eventually("return !!document.querySelector('[data-project=Cart]')"
                 " && !document.querySelector('[data-testid=projects-said]')"));

  // Escape closes "Start a new project", and the keyboard is back on the button that opened it.
  focus("[data-testid=new-project-open]");
  d.type(k_key_enter);
  ASSERT_TRUE(keyboard_on("[data-testid=project-name]")) << where();
  d.type(escape);
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=new-project]')"));
  EXPECT_TRUE(keyboard_on("[data-testid=new-project-open]")) << where();

  // Escape on the Remove question keeps the project and gives the keyboard back to Remove.
  focus("[data-project=Shop] [data-testid=project-remove]");
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.activeElement.closest('[data-project=Shop] [data-testid=confirm]')"))
      << where();
  d.type(escape);
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=confirm]')"));
  EXPECT_TRUE(keyboard_on("[data-project=Shop] [data-testid=project-remove]")) << where();
  // Yes to it removes the project with its button: the keyboard goes to the field for the next name.
  focus("[data-project=Cart] [data-testid=project-remove]");
  d.type(k_key_enter);
  // The question takes the keyboard to Keep it once drawn; only then is it moved to Yes.
  ASSERT_TRUE(eventually("return !!document.activeElement.closest('[data-project=Cart] [data-testid=confirm]')"))
      << where();
  focus("[data-project=Cart] [data-testid=confirm-yes]");
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !document.querySelector('[data-project=Cart]')"));
  EXPECT_TRUE(keyboard_on("[data-testid=create-name]")) << where();

  // The folder chooser can't be driven here: the page answers for it as its Cancel does, after
  // taking the keyboard away as its own window does.
  d.execute(
      "const bridge = window.__MORVIK__; const invoke = bridge.invoke.bind(bridge);"
      "bridge.invoke = (name, args) => name === 'plugin:dialog|open'"
      "  ? new Promise((done) => { document.activeElement.blur(); setTimeout(() => done(null), 50); })"
      "  : invoke(name, args);");
  focus("[data-project=Shop] [data-testid=add-folder]");
  d.type(k_key_enter);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(keyboard_on("[data-project=Shop] [data-testid=add-folder]")) << where();
}

// Three parts of the room show the project list (the banner of unreadable stores, the project's
// rooms and the list itself); a change is read once for all of them.
TEST_F(ProjectsRoom, AChangeToTheProjectListIsReadOnceForTheWholeWindow) {
  ASSERT_TRUE(
      eventually("return document.querySelectorAll('[data-testid=project-rooms], .projects-file').length === 1"));
  // Whatever start-up read is over before counting begins.
  const int before = settled_list_readings(1);
  ASSERT_GE(before, 1);

  // The change comes from outside the room, so only the announcement tells the room about it.
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_TRUE(
      eventually("return !!document.querySelector('[data-testid=projects-list] [data-project=Shop]')"
                 " && !!document.querySelector('[data-testid=project-rooms] option[value=Shop]')"));
  EXPECT_EQ(settled_list_readings(before + 1) - before, 1);
}

// A plain folder added with a "." after its path is shown by its own name.
TEST_F(ProjectsRoom, AFolderTypedWithATrailingDotIsShownByItsName) {
  const auto notes = sources_ / "notes";
  std::filesystem::create_directories(notes);
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  const std::string typed = (notes / ".").string();
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", typed}})[0], "ok");
  EXPECT_TRUE(eventually("const row = document.querySelector('[data-repository=' + CSS.escape(" + Json(typed).dump() +
                         ") + '] .repository-name'); return !!row && row.textContent === 'notes'"))
      << driver_->execute("return document.querySelector('.projects-room').innerText");
}

// A project list that could not be read at start-up stays as it is, and every creation answers
// why, whatever name was typed.
class ProjectsRoomOverADamagedList : public ProjectsRoom {
 protected:
  static constexpr std::string_view k_damaged = "{\"projects\": [";
  void before_start() override { write_file(data_folder() / "projects.json", std::string(k_damaged)); }
};

TEST_F(ProjectsRoomOverADamagedList, ABlankNameIsAnsweredWithTheListsOwnError) {
  const Json listed = invoke("projects_list", Json::object());
  ASSERT_EQ(listed[0], "ok");
  const std::string error = listed[1]["problem"].get<std::string>();
  ASSERT_TRUE(error.ends_with("; it has been left untouched")) << error;

  type("[data-testid=create-name]", "   ");
  click("[data-testid=create-project]");
  EXPECT_TRUE(
      eventually("const s = document.querySelector('.projects-bar ~ [data-testid=projects-said]');"
                 "return !!s && s.textContent === " +
                 Json(error).dump()))
      << driver_->execute("return document.querySelector('.projects-room').innerText");
  EXPECT_EQ(read_file(data_folder() / "projects.json"), k_damaged);
}

}  // namespace
}  // namespace morvik::testing
