// The Connections panel in Settings, in the real window: a project's connectors with their state,
// allowing one the library offers, taking one out, the no-connectors setting, the helpers' asks that
// wait for the person, and the gate's recent decisions after a helper's hook asked it.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/connections_fixture.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Builds one entry of a stored connections file as raw JSON text. `extra` is spliced in unescaped
// right after `"addedAt": 5`, so it must be empty or start with a comma and hold whole members: `,
// "revoked": {...}` works, a bare `"revoked": {...}` breaks the file. `id` is also pasted as it
// stands, so "board" gives the connector board and the server name morvik-board, the name the
// hook's tool names carry too.
std::string connection(std::string_view id, std::string_view extra) {
  return R"({"connector": ")" + std::string(id) + R"(", "config": {"serverName": "morvik-)" + std::string(id) +
         R"(", "mcpServer": {"type": "http", "url": "https://)" + std::string(id) +
         R"(.example/mcp"}}, "signInKind": "oauth", "helpers": [{"role": "agent"}], "addedBy": "Ana", "addedAt": 5)" +
         std::string(extra) + "}";
}

// The fixture holds a display, throwaway folders and scripted agents, but starts no program: a
// test first writes the files the program must find at launch, then calls start(). The helpers
// that reach the page need the driver start() makes, while data() works before it.
class ConnectorsPanel : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so the tests need no check of their own. The
  // inner "home" folder becomes the program's HOME in start(), apart from the data folder beside
  // it.
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::filesystem::create_directories(home_ / "home");
  }
  // Starts the program; with `index`, the library's connector index is the fixture the automation
  // run reads in its place, and the scripted agent programs are the ones found.
  void start(const std::string& index = {}, const std::string& claude = {}) {
    // The environment is complete before the driver is made from it, since the program is launched
    // with what the map holds then. A change to `env` after that line would not reach it.
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    if (!claude.empty()) put_program_first_on_path(env, home_ / "bin", "claude", claude);
    env["HOME"] = (home_ / "home").string();
    if (!index.empty()) {
      // PATH is assigned whole here, not added to, so nothing put on it earlier stays. A test
      // therefore gives `index` or `claude`, not both.
      env["PATH"] = agents_.path_value();
      write_file(home_ / "index.json", index);
      env["MORVIK_AUTOMATION_CONNECTOR_INDEX"] = (home_ / "index.json").string();
    }
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-connectors-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    // The page is ready only once both the program's bridge object and the status bar are there;
    // invoke() and the selectors count on it. A failed ASSERT leaves start() alone, which is why
    // the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"));
  }
  // Each call wraps the driver anew and dereferences it, so this and the helpers built on it may
  // be used only after start().
  Page page() { return Page(*driver_); }
  // `limit` is the longest wait, not a fixed delay. The proof test passes 180s in its place, as a
  // whole run of cases has to end within it.
  bool eventually(const std::string& script, std::chrono::milliseconds limit = k_window_patience) {
    return page().eventually(script, limit);
  }
  Json run(const std::string& script, const Json& args = Json::array()) { return page().run(script, args); }
  Json invoke(const std::string& name, const Json& args) { return page().invoke(name, args); }
  // ASSERT returns from this helper only: a missing element fails the test, but the test goes on
  // to its next line. The waits that follow a click are what stop it.
  void click(const std::string& selector) { ASSERT_TRUE(page().click(selector)) << selector << " is not there"; }
  std::string text_of(const std::string& selector) { return page().text_of(selector); }
  std::filesystem::path data() const { return home_ / "com.morvik.ide"; }

  // Members are destroyed in reverse order, so the driver goes first, while the folders, the
  // display and the scripted agents it was started with still exist. Keep driver_ last.
  FakeAgents agents_;
  Xvfb xvfb_;
  TempDir runtime_, home_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(ConnectorsPanel, ShowsEachConnectorWithItsStateAndTakesOneOut) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  // Written once the project exists and before Settings is opened, so the two rows awaited below
  // come from this file. "board" carries a sign-in and "notes" a revocation, which give the two
  // different state texts.
  const auto file = data() / "connections" / connections_file("Shop", "shop");
  write_file(file, R"({"project": "Shop", "connections": [)" +
                       connection("board", R"(, "signIn": {"state": "signed-in", "checkedAt": 6, "by": "s1"})") + ", " +
                       connection("notes", R"(, "revoked": {"at": 7, "why": "The library no longer offers it."})") +
                       "]}\n");

  click("[data-room=settings]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=connections] li').length === 2"))
      << text_of("[data-testid=connectors-panel]");
  EXPECT_EQ(text_of("[data-connector=board] .connection-text"), "board · Connected and signed in · for the agents");
  EXPECT_EQ(text_of("[data-connector=notes] .connection-text"),
            "notes · Taken out by the library: The library no longer offers it. · for the agents");
  EXPECT_EQ(text_of("[data-testid=connector-asks-none]"), "No helper is waiting on a connector.");
  EXPECT_EQ(run("return !!document.querySelector('[data-testid=library-none]')"), true)
      << "this build's library has no index, so nothing is offered";

  // Brings the panel into view for the picture, which is saved for a person to look at and
  // compared with nothing.
  run("document.querySelector('[data-testid=connectors-panel]').scrollIntoView()");
  write_file(build_dir() / "e2e-connectors-panel.png", driver_->screenshot_png());

  click("[data-connector=board] [data-action=take-out]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=connections] li').length === 1"));
  // The quotes are part of the search: `"morvik-board"` does not contain `"board"`, so only the
  // connector's own id would match.
  EXPECT_EQ(read_file(file).find("\"board\""), std::string::npos) << "taken out of the stored file too";

  click("[data-action=no-suggestions]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=connectors-setting]')"));
  EXPECT_EQ(text_of("[data-testid=connectors-setting]"), "No connectors are suggested in Shop.");
  // The same button lifts both the one-project setting here and the every-project one further
  // down.
  click("[data-action=suggestions-on]");
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=connectors-setting]')"));

  // The person's word for every project is kept beside the projects' files, and lifted the same way.
  click("[data-action=no-suggestions-anywhere]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=connectors-setting]')"));
  EXPECT_EQ(text_of("[data-testid=connectors-setting]"), "No connectors are suggested in any project.");
  EXPECT_NE(read_file(data() / "connections" / "_all.json").find("\"scope\": \"all\""), std::string::npos);
  click("[data-action=suggestions-on]");
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=connectors-setting]')"));
  // Lifting the setting does not delete the file: it stays, holding JSON null and a line end.
  EXPECT_EQ(read_file(data() / "connections" / "_all.json"), "null\n");
}

// A project's Integrations room shows that project's connectors in words, as Settings does, and
// nothing of the program's raw answer.
TEST_F(ConnectorsPanel, AProjectsIntegrationsRoomShowsItsConnectorsInWords) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Two projects, with a connector stored for Shop alone, so the room has to follow the project
  // picked below.
  ASSERT_EQ(invoke("project_create", {{"name", "Cart"}})[0], "ok");
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  write_file(data() / "connections" / connections_file("Shop", "shop"),
             R"({"project": "Shop", "connections": [)" +
                 connection("board", R"(, "signIn": {"state": "signed-in", "checkedAt": 6, "by": "s1"})") + "]}\n");

  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=project-rooms] option[value=Shop]')"));
  // Setting `value` from a script fires no event, so the change is dispatched by hand. It bubbles
  // to reach a listener placed higher up as well.
  run("const s = document.querySelector('[data-testid=project-rooms] select'); s.value = 'Shop';"
      "s.dispatchEvent(new Event('change', { bubbles: true }))");
  click("[data-project-room=integrations]");
  const std::string room = "[data-project-room-body=integrations]";
  ASSERT_TRUE(eventually("return !!document.querySelector('" + room + " [data-connector=board]')")) << text_of(room);
  EXPECT_EQ(text_of(room + " [data-connector=board] .connection-text"),
            "board · Connected and signed in · for the agents");
  // Three signs that must all be absent: the project picker, a block of raw or folded text, and
  // anything shaped like a JSON key. The pattern would catch `"connector":` in the visible text.
  EXPECT_EQ(run("const b = document.querySelector(arguments[0]);"
                "return [!!b.querySelector('[data-testid=connectors-project]'), !!b.querySelector('pre, details'),"
                " /\"\\w+\"\\s*:/.test(b.innerText)]",
                {room}),
            Json::array({false, false, false}))
      << text_of(room);
}

TEST_F(ConnectorsPanel, AllowsWhatTheLibraryOffersAndShowsTheGatesDecisionsOnAHelpersCalls) {
  TempDir repo;
  make_repository(repo.path());
  // The project is on disk before the launch, with a real repository for the helper to run in. The
  // path goes through Json so that its quotes and escapes are valid.
  write_file(data() / "projects.json", R"({"projects": [{"name": "Shop", "repositories": [{"path": )" +
                                           Json(repo.path().string()).dump() + R"(, "name": "shop"}]}]})");
  // The entry sorts its tools: list_cards reads, publish changes something live. The gate's two
  // different answers below rest on this split.
  ASSERT_NO_FATAL_FAILURE(
      start(R"([{"id": "board", "name": "Board", "signIn": "none", "url": "https://board.example/mcp",)"
            R"( "says": "Board · the team's cards", "read": ["list_cards"], "live": ["publish"]}])"));

  click("[data-room=settings]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-offer=board] [data-action=allow]')"))
      << text_of("[data-testid=connectors-panel]");
  EXPECT_EQ(text_of("[data-offer=board] .connection-text"), "Board · the team's cards");
  EXPECT_EQ(text_of("[data-testid=gate-decisions-none]"), "The gate has not been asked about a connector yet.");

  // Allowed from the keyboard: the offer becomes a connection, in the panel and in the stored file.
  run("document.querySelector('[data-offer=board] [data-action=allow]').focus()");
  driver_->type("\uE007");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-connector=board]')"))
      << text_of("[data-testid=connectors-panel]");
  // The offer needs no sign-in, so the text says "Connected" with nothing about being signed in,
  // unlike the stored entry in the first test.
  EXPECT_EQ(text_of("[data-connector=board] .connection-text"), "board · Connected · for the agents");
  EXPECT_EQ(run("return !!document.querySelector('[data-offer=board]')"), false) << "no longer offered once allowed";
  const std::string stored = read_file(data() / "connections" / connections_file("Shop", "shop"));
  // The tool is stored under the full name Claude Code gives it: mcp, the server name, then the
  // tool, joined by double underscores. The scenario's hook lines use the same form.
  EXPECT_NE(stored.find("\"mcp__morvik-board__publish\""), std::string::npos) << stored;

  // A Claude Code helper in the project's repository runs its hook, as written in its settings,
  // before a tool that reads and one that changes something live.
  agents_.set_scenario("claude", "hook mcp__morvik-board__list_cards\nhook mcp__morvik-board__publish\n");
  // Control and 2, as WebDriver key codes; the keyboard must land on the seat field before the
  // choices are made.
  driver_->chord({"\uE009", "2"});
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
  click("[data-agent=claude]");
  click("[data-isolation=checkout]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=start-repository]')"));
  EXPECT_EQ(text_of("[data-testid=start-repository] option:checked"), "Shop · shop");
  // A click on a disabled button does nothing, so the test waits until the form can be sent.
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
  click("[data-testid=start-button]");
  const auto helper = agents_.wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(helper) << text_of("[data-testid=start-said]");
  // The wait's own result is not looked at; the size check after it reports a timeout and keeps
  // the two indexed reads within bounds.
  poll_until([&] { return helper->hook_answers().size() >= 2; });
  ASSERT_EQ(helper->hook_answers().size(), 2u) << "the helper's hooks did not both answer";
  EXPECT_EQ(helper->hook_answers()[0], "") << "a reading tool is left to the helper's own rules";
  EXPECT_NE(helper->hook_answers()[1].find(R"("permissionDecision":"ask")"), std::string::npos);

  // Back in the panel: the gate's decisions, newest first, and the helper that waits for a yes.
  click("[data-room=settings]");
  // The hooks ran list_cards first and publish second, so newest first puts publish in row 1.
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=gate-decisions] li').length === 2"))
      << text_of("[data-testid=connectors-panel]");
  const std::string newest = text_of("[data-testid=gate-decisions] li:nth-child(1)");
  const std::string oldest = text_of("[data-testid=gate-decisions] li:nth-child(2)");
  EXPECT_NE(newest.find("board: publish · asked you: This changes something live or hard to undo"), std::string::npos)
      << newest;
  EXPECT_NE(oldest.find("board: list cards · left to the helper's own rules"), std::string::npos) << oldest;
  // Two decisions but one ask: the reading tool was left to the helper, so only publish waits for
  // the person.
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=connector-asks] li').length === 1"))
      << text_of("[data-testid=connectors-panel]");
  EXPECT_NE(text_of("[data-testid=connector-asks] li").find("is waiting for your yes in its window: board: publish"),
            std::string::npos);
}

// Settings → Connectors shows how Claude Code's safety check stands on each version, and proves the
// installed one on the person's word: a small script stands in for Claude Code, answering its version
// and the proof's stream-JSON route, right or wrong as the test's flaw file says.
TEST_F(ConnectorsPanel, ProvesTheInstalledClaudeCodeWithItsProgressAndSaysWhyItFailed) {
  std::filesystem::create_directories(home_ / "bin");
  // The script reads this file each time it runs, so rewriting it later changes the next proof
  // without a restart of the program.
  write_file(home_ / "flaw", "no-prompt");
  ASSERT_NO_FATAL_FAILURE(start({},
                                "if [ \"$1\" = --version ]; then echo '2.1.400 (Claude Code)'; exit 0; fi\n"
                                "SCRIPTED_AGENT_FLAW=$(cat " +
                                    (home_ / "flaw").string() + ") exec python3 " +
                                    (source_dir() / "ide/gate_proof/testdata/scripted_claude.py").string() +
                                    " \"$@\"\n"));

  click("[data-room=settings]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-version=\"2.1.400\"] [data-action=prove]')"))
      << text_of("[data-testid=connectors-panel]");
  EXPECT_EQ(text_of("[data-version=\"2.1.400\"] .connection-text"), "Claude Code 2.1.400 (installed) · Not proven yet");
  // This version shows as proven before any proof has run in this fresh home, and the record read
  // at the end does not list it.
  EXPECT_EQ(text_of("[data-version=\"2.1.295\"] .connection-text"),
            "Claude Code 2.1.295 · Proven: it asks the gate before every connector tool");

  click("[data-version=\"2.1.400\"] [data-action=prove]");
  // The pattern takes any case number, since the poll may first see the count at 1 or well past
  // it.
  ASSERT_TRUE(
      eventually("return /^Proving… case \\d+ of 17$/.test(document.querySelector("
                 "'[data-version=\"2.1.400\"] [data-testid=proof-state]').textContent)"))
      << text_of("[data-testid=proofs]");
  EXPECT_TRUE(eventually("return !!document.querySelector('[data-testid=proof-progress]')"));
  ASSERT_TRUE(
      eventually("return document.querySelector('[data-version=\"2.1.400\"]').dataset.state === 'failed'", 180s))
      << text_of("[data-testid=proofs]");
  const std::string failed = text_of("[data-version=\"2.1.400\"] [data-testid=proof-state]");
  // Only the start is pinned: the closing "; " shows that further failed cases follow in the same
  // text.
  EXPECT_TRUE(
      failed.starts_with("Failed: publish_theme tool, Ask, default: expected Asked, saw Seen { ran: false, "
                         "asked: false, offered: true }; "))
      << failed;

  // Put right, the version is proven again from the keyboard, and the record keeps both verdicts.
  write_file(home_ / "flaw", "none");
  run("document.querySelector('[data-version=\"2.1.400\"] [data-action=prove]').focus()");
  driver_->type("\uE007");
  ASSERT_TRUE(
      eventually("return document.querySelector('[data-version=\"2.1.400\"]').dataset.state === 'proven'", 180s))
      << text_of("[data-testid=proofs]");
  EXPECT_EQ(text_of("[data-version=\"2.1.400\"] .connection-text"),
            "Claude Code 2.1.400 (installed) · Proven: it asks the gate before every connector tool");
  // The version stands in both lists, as a later success does not erase the failure, and the panel
  // then shows it as proven. The comparison is byte for byte, layout included.
  EXPECT_EQ(read_file(data() / "connections" / "_proven.json"),
            "{\n  \"proven\": [\n    \"2.1.400\"\n  ],\n  \"failed\": [\n    \"2.1.400\"\n  ]\n}\n");
}

}  // namespace
}  // namespace morvik::testing
