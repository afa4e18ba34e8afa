// The Machine room in the real window: the crash offered once with "Save" and "Send", the notes
// with their counts, a session's process tree with its memory, the compile slot, and the care look
// with a stopped helper's worktree cleared on the person's consent and the window asked to let go of
// kept screens; and every button of the room named with a capital.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string note_line(std::uint64_t at, std::string_view kind, std::string_view part, std::string_view message,
                      int count) {
  std::string c = std::to_string(count);
  c.resize(6, ' ');
  return R"({"at":)" + std::to_string(at) + R"(,"kind":")" + std::string(kind) + R"(","part":")" + std::string(part) +
         R"(","message":")" + std::string(message) + R"(","count":)" + c + "}\n";
}

class MachineRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();
    make_repository(repo_.path());
    // Two helpers' worktrees in the agents' worktree folder: one stopped with its work on origin and
    // idle for two hours, one holding a file nobody committed.
    sh_ok("git init -q --bare -b main '" + (home_ / "origin.git").string() + "' && git remote add origin '" +
              (home_ / "origin.git").string() + "' && git push -q origin main && git worktree add -q -b done '" +
              (home_ / "worktrees" / "helper-done").string() + "' && git push -q origin done && git worktree add -q " +
              "-b busy '" + (home_ / "worktrees" / "helper-busy").string() + "' && touch '" +
              (home_ / "worktrees" / "helper-busy" / "draft.txt").string() +
              "' && for f in index logs/HEAD HEAD; do touch -d '2 hours ago' .git/worktrees/helper-done/$f; done",
          repo_.path());
    std::filesystem::create_directories(home_ / "home");
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    write_file(home_ / "data" / "com.morvik.ide" / "diagnostics" / "log.jsonl",
               note_line(now_ms - 5000, "landing", "landing", "the merge stopped at a conflict", 2) +
                   note_line(now_ms - 4000, "crash", "ide/x.cpp:7", "the queue ran dry (thread worker-1)", 1));
    write_file(slot_ / ".compile-slot" / "holder",
               "holder=helper-2\ntook_epoch=" + std::to_string(now_ms / 1000 - 300) +
                   "\ncommand=cargo build\ndeclared_minutes=30\n");
    // A claim that is not text names nobody.
    write_file(slot_ / ".compile-claims" / "latin-1", "pid=7\nname=jos\xe9\n");
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    env["PATH"] = agents_.path_value();
    env["HOME"] = (home_ / "home").string();
    env["SHELL"] = "/bin/bash";
    env["MORVIK_SLOT_DIR"] = slot_.path().string();
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-machine-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"));
  }
  Page page() { return Page(*driver_); }
  bool eventually(const std::string& script, std::chrono::milliseconds limit = k_window_patience) {
    return page().eventually(script, limit);
  }
  Json run(const std::string& script, const Json& args = Json::array()) { return page().run(script, args); }
  Json invoke(const std::string& name, const Json& args) { return page().invoke(name, args); }
  void click(const std::string& selector) { ASSERT_TRUE(page().click(selector)) << selector << " is not there"; }
  std::string text_of(const std::string& selector) { return page().text_of(selector); }

  FakeAgents agents_;
  TempDir repo_, slot_;
  Xvfb xvfb_;
  TempDir runtime_, home_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(MachineRoom, ShowsTheCrashOnceTheNotesTheSessionsTreeTheSlotAndTheCareLook) {
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
  // A shell session with two children of its own: a tree of three processes.
  driver_->chord({k_key_ctrl, "2"});
  ASSERT_TRUE(eventually("return !!document.activeElement.closest('[data-testid=start-agent]')"));
  click("[data-agent=shell]");
  driver_->chord({k_key_ctrl, k_key_enter});
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"));
  driver_->type("sleep 600 & sleep 601 &" + k_key_enter);

  click("[data-room=machine]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=machine-room]')"));
  EXPECT_EQ(run("return document.querySelector('[data-room=machine]').dataset.built"), "true");

  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=crash-message]')"));
  EXPECT_EQ(text_of("[data-testid=crash-message]"), "the queue ran dry (thread worker-1)");
  EXPECT_EQ(
      run("return [...document.querySelectorAll('[data-testid=machine-crash] button')].map((b) => b.textContent)"),
      Json({"Save", "Send"}));
  // Sending shows first, word for word, what would go.
  click("[data-testid=crash-send]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=crash-report-text]')"));
  const std::string report = text_of("[data-testid=crash-report-text]");
  EXPECT_NE(report.find("\"report\": \"morvik-diagnostics\""), std::string::npos) << report;
  EXPECT_NE(report.find("the queue ran dry (thread worker-1)"), std::string::npos) << report;
  EXPECT_TRUE(run("return !!document.querySelector('[data-testid=crash-send-shown]')").get<bool>());
  Page room = page();
  EXPECT_EQ(lower_case_buttons(room, "[data-testid=machine-room] button"), Json::array());

  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=note-row]').length === 2"));
  EXPECT_EQ(text_of("[data-testid=note-count]"), "\u00d72");
  // A landing's note is of the kind and the part "landing": where it came from is said once.
  const std::string landing_note = text_of("[data-testid=note-row][data-kind=landing]");
  EXPECT_NE(landing_note.find(" landing: the merge stopped at a conflict"), std::string::npos) << landing_note;
  EXPECT_EQ(landing_note.find("landing \u00b7 landing"), std::string::npos) << landing_note;

  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=slot-line]')"));
  EXPECT_EQ(text_of("[data-testid=slot-line]"),
            "Compile slot: held by helper-2 for 5 min of the 30 it declared (cargo build); nobody is waiting.");

  // The care look: free room first, the stopped helper's worktree offered with its reason, the busy
  // one kept with its own, and nothing left unread.
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=care-line]')", 30s));
  EXPECT_TRUE(text_of("[data-testid=care-line]").starts_with("Free disk where work lands: "))
      << text_of("[data-testid=machine-care]");
  EXPECT_EQ(run("return [...document.querySelectorAll('[data-testid=care-unread]')].map((p) => p.textContent)"),
            Json::array());
  const Json lines = run("return [...document.querySelectorAll('[data-testid=care-line]')].map((p) => p.textContent)");
  const std::string offered = (home_ / "worktrees" / "helper-done").string() + ": ";
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const Json& l) {
    const std::string line = l.get<std::string>();
    return line.starts_with(offered) &&
           line.ends_with(
               ", a stopped helper's worktree: every commit is on origin, nothing uncommitted or "
               "untracked, no live session.");
  })) << lines;
  const Json kept = run("return [...document.querySelectorAll('[data-testid=care-kept]')].map((p) => p.textContent)");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept[0], "helper-busy: 1 uncommitted or untracked change") << kept;

  // Clearing the stopped helper's worktree: the consent first, then the answer with what was freed;
  // the busy worktree and the branch stay.
  click("[data-testid=care-clear][data-what=worktrees]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=care-consent][data-what=worktrees]')"));
  EXPECT_NE(text_of("[data-testid=care-consent]").find("Branches are kept."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home_ / "worktrees" / "helper-done")) << "nothing goes before the consent";
  EXPECT_EQ(lower_case_buttons(room, "[data-testid=machine-room] button"), Json::array());
  click("[data-testid=care-consent-clear]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=care-answer]')", 60s));
  const std::string answer = text_of("[data-testid=care-answer]");
  EXPECT_NE(answer.find("freed from stopped helpers' worktrees"), std::string::npos) << answer;
  // Told to the person, the lines the history keeps as the person's read "You".
  EXPECT_NE(answer.find("You cleared " + (home_ / "worktrees" / "helper-done").string() + " ("), std::string::npos)
      << answer;
  EXPECT_FALSE(std::filesystem::exists(home_ / "worktrees" / "helper-done"));
  EXPECT_TRUE(std::filesystem::exists(home_ / "worktrees" / "helper-busy" / "draft.txt"));
  EXPECT_EQ(sh_ok("git branch --list done", repo_.path()), "  done\n");
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=care-clear][data-what=worktrees]')", 30s));

  // Letting go of kept screens: the window is sent the person's request for helpers quiet for 30
  // minutes; the open shell's screen is not among them, and the answer says what was asked.
  run("window.__letGo = []; window.__MORVIK__.listen('care-let-go', (m) => window.__letGo.push(m.payload));");
  click("[data-testid=care-clear][data-what=screens]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=care-consent][data-what=screens]')"));
  EXPECT_TRUE(run("return window.__letGo.length === 0").get<bool>()) << "nothing is asked before the consent";
  click("[data-testid=care-consent-clear]");
  ASSERT_TRUE(
      eventually("const a = document.querySelector('[data-testid=care-answer]');"
                 "return !!a && a.textContent.startsWith('Asked the window')",
                 30s))
      << text_of("[data-testid=machine-care]");
  EXPECT_EQ(text_of("[data-testid=care-answer]"),
            "Asked the window to let go of the screens of ended helpers, and of helpers quiet for 30 minutes, that are "
            "not on screen. It logs what it let go of as machine-care (read_history). Each screen comes back, with its "
            "recent output, when opened.");
  EXPECT_EQ(run("return window.__letGo"), Json::parse(R"([{"by":"The person","quietMinutes":30}])"));

  // The session's tree as it stands when the room reads it again.
  bool three = false;
  for (const auto until = std::chrono::steady_clock::now() + k_window_patience;
       !three && std::chrono::steady_clock::now() < until;) {
    click("[data-room=settings]");
    click("[data-room=machine]");
    three = eventually(
        "const t = document.querySelector('[data-testid=session-tree]');"
        "return !!t && t.textContent.includes('3 processes')",
        2s);
  }
  EXPECT_TRUE(three) << text_of("[data-testid=machine-sessions]");
  EXPECT_NE(text_of("[data-testid=session-tree]").find("(Shop)"), std::string::npos);

  // Offered once: the room opened again shows no crash.
  EXPECT_FALSE(eventually("return !!document.querySelector('[data-testid=machine-crash]')", 1s));

  const auto folder = build_dir() / "artefacts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "morvik-ide-machine-room.png", std::ios::binary) << driver_->screenshot_png();
}

// A structured helper at work is one of the sessions, with its process, never something left over;
// and a stopped helper's worktree about which cargo does not answer stays whole when the person
// clears, the answer saying why.
TEST(MachineWindow, AStructuredHelperIsASessionAndAWorktreeCargoCannotPlaceStays) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  const auto stalled = home / "worktrees" / "helper-cargo";
  sh_ok("git init -q --bare -b main '" + (home / "origin.git").string() + "' && git remote add origin '" +
            (home / "origin.git").string() + "' && git push -q origin main && git worktree add -q -b cargo '" +
            stalled.string() + "'",
        repo.path());
  write_file(stalled / "Cargo.toml", "[package]\nname = \"x\"\nversion = \"0.1.0\"\n");
  sh_ok("git add Cargo.toml && git commit -qm cargo && git push -q origin cargo", stalled);
  sh_ok("for f in index logs/HEAD HEAD; do touch -d '2 hours ago' .git/worktrees/helper-cargo/$f; done", repo.path());
  write_one_project(home.path(), "Shop", "repo", repo.path());
  std::filesystem::create_directories(home / "home");
  std::filesystem::create_directories(home / "work");
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["HOME"] = (home / "home").string();
  env["CARGO_HOME"] = (home / "cargo").string();
  put_program_first_on_path(env, home / "bin", "cargo", "exec sleep 30\n");
  put_program_first_on_path(
      env, home / "bin", "claude",
      "if [ \"$1\" = --version ]; then echo '2.1.349 (Claude Code)'; exit 0; fi\n"
      "exec python3 -c 'import json, sys\n"
      "for line in sys.stdin:\n"
      "    m = json.loads(line)\n"
      "    if m.get(\"type\") == \"control_request\":\n"
      "        print(json.dumps({\"type\": \"control_response\", \"response\": {\"subtype\": \"success\", "
      "\"request_id\": m[\"request_id\"], \"response\": {}}}), flush=True)\n"
      "        print(json.dumps({\"type\": \"system\", \"subtype\": \"init\", \"session_id\": \"s\"}), flush=True)\n"
      "'\n");
  WebDriver d(env, build_dir() / "e2e-machine-helpers-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=machine]')"));
  const Json started = page.invoke("c2_start", {{"request",
                                                 {{"vendor", "claude"},
                                                  {"autonomy", "everyStep"},
                                                  {"place", {{"folder", {{"path", (home / "work").string()}}}}},
                                                  {"role", "agent"},
                                                  {"label", "Lister"}}}});
  ASSERT_EQ(started[0], "ok") << started;

  d.chord({k_key_ctrl, "8"});
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=machine-room]')"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=session-tree]')"))
      << page.text_of("[data-testid=machine-sessions]");
  EXPECT_TRUE(page.text_of("[data-testid=session-tree]").starts_with("Lister: "))
      << page.text_of("[data-testid=machine-sessions]");

  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=care-clear][data-what=worktrees]')", 30s))
      << page.text_of("[data-testid=machine-care]");
  ASSERT_TRUE(page.click("[data-testid=care-clear][data-what=worktrees]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=care-consent-clear]')"));
  ASSERT_TRUE(page.click("[data-testid=care-consent-clear]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=care-answer]')", 60s));
  const std::string answer = page.text_of("[data-testid=care-answer]");
  EXPECT_NE(answer.find("Left " + stalled.string() +
                        ": cargo could not say where its build files are (cargo: it did not answer within 10 s, so "
                        "it was stopped)"),
            std::string::npos)
      << answer;
  EXPECT_TRUE(std::filesystem::exists(stalled / "Cargo.toml"));
}

// npm's download cache is the person's: the room offers to clear it, and clears it on their consent.
TEST(MachineWindow, ClearsNpmsDownloadCacheOnThePersonsPress) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  write_file(home / "npm-cache" / "_cacache" / "content" / "blob", std::string(3 << 20, 'b'));
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["HOME"] = (home / "home").string();
  env["CARGO_HOME"] = (home / "cargo").string();
  env["npm_config_cache"] = (home / "npm-cache").string();
  WebDriver d(env, build_dir() / "e2e-machine-npm-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=machine]')"));
  d.chord({k_key_ctrl, "8"});
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=care-clear][data-what=npm-cache]')", 30s))
      << page.text_of("[data-testid=machine-care]");
  EXPECT_EQ(page.text_of("[data-testid=care-clear][data-what=npm-cache]"), "Clear npm's download cache (3 MB)\u2026");
  ASSERT_TRUE(page.click("[data-testid=care-clear][data-what=npm-cache]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=care-consent][data-what=npm-cache]')"));
  EXPECT_TRUE(std::filesystem::exists(home / "npm-cache" / "_cacache" / "content" / "blob"))
      << "nothing goes before the consent";
  ASSERT_TRUE(page.click("[data-testid=care-consent-clear]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=care-answer]')", 60s));
  const std::string answer = page.text_of("[data-testid=care-answer]");
  EXPECT_TRUE(answer.starts_with("You cleared npm's download cache by your own press: 3 MB freed.")) << answer;
  EXPECT_FALSE(std::filesystem::exists(home / "npm-cache" / "_cacache" / "content" / "blob"));
}

// What the room gained by keyboard: the memory as a table to read or paste, which Morvik this is,
// the compile slot no folder is named for, what the orchestrator loop sees (this build has no loop:
// the program's sentence), and the interface's own faults, noted once however often they repeat
// within the minute.
TEST(MachineWindow, ShowsTheMemoryTableTheBuildWhatTheLoopSeesAndTheInterfacesOwnFaults) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-machine-gains-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=machine]')"));

  // A fault of the page's own, three times over within the minute.
  page.run("for (let i = 0; i < 3; i++) setTimeout(() => { throw new Error('The cart drew no rows'); }, 0)");
  const auto log = home / "data" / "com.morvik.ide" / "diagnostics" / "log.jsonl";
  ASSERT_TRUE(poll_until([&] {
    return std::filesystem::exists(log) && read_file(log).find("The cart drew no rows") != std::string::npos;
  }));

  d.chord({k_key_ctrl, "8"});
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=machine-room]')"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=note-row][data-kind=interface]')"));
  const std::string note = page.text_of("[data-testid=note-row][data-kind=interface]");
  EXPECT_NE(note.find("interface \u00b7 the page: "), std::string::npos) << note;
  EXPECT_NE(note.find("The cart drew no rows"), std::string::npos) << note;
  EXPECT_EQ(note.find("\u00d7"), std::string::npos) << "noted once: " << note;
  const std::string held = read_file(log);
  const auto line = held.find("The cart drew no rows");
  EXPECT_EQ(held.find("The cart drew no rows", line + 1), std::string::npos) << held;
  EXPECT_EQ(held.substr(held.find('\n', line) - 15, 15), R"("count":1     })") << held;

  // Which Morvik this is, as the status bar names it; the compile slot no folder is named for, and
  // what the orchestrator loop sees, in the person's words.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=system-version]')"));
  EXPECT_EQ(page.text_of("[data-testid=system-version]"),
            "This is " + page.text_of("[data-testid=status-version]") + ".");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=slot-line]')"));
  EXPECT_EQ(page.text_of("[data-testid=slot-line]"),
            "Compile slot: unknown here \u2014 this machine names no folder for it, neither in the environment Morvik "
            "was started in nor in Morvik's own machine settings.");
  EXPECT_EQ(page.text_of("[data-testid=machine-loop] .card-title"), "What the orchestrator loop sees");

  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=loop-facts-refused]')"));
  EXPECT_EQ(page.text_of("[data-testid=loop-facts-refused]"),
            "The orchestrator loop is not running: this build can't turn it on.");

  // The table, opened from the keyboard.
  page.run("document.querySelector('[data-testid=memory-table] summary').focus()");
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=memory-table-text]')"));
  const std::string table = page.text_of("[data-testid=memory-table-text]");
  // When it was sampled, as a person reads a moment, not as seconds since 1970.
  EXPECT_TRUE(std::regex_search(table, std::regex(R"(^Sampled: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC · Morvik IDE )")))
      << table;
  EXPECT_NE(table.find("\n\n| Owner | Kind | Processes | Private MB |\n|---|---|---|---|\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("| extensions (inside the core: not split) | extensions | 0 | \u2014 |"), std::string::npos)
      << table;
  EXPECT_EQ(lower_case_buttons(page, "[data-testid=machine-room] button"), Json::array());
}

}  // namespace
}  // namespace morvik::testing
