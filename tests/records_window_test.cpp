// The record view in the real window, with the real engine: the person opens a repository's
// decisions, records one through the form, reads the outcome with its commit, and finds it in force
// and in the repository's history.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "testsupport/desktop.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

// The program in a window on Xvfb for Ada, with the repository at `repo` added to the project Shop
// and its record view open. The engine is found where it ships, beside the program.
struct RecordWindow {
  Xvfb xvfb;
  TempDir runtime, home;
  std::optional<WebDriver> driver;
  std::optional<Page> page;
  RecordWindow(const std::filesystem::path& repo, std::string_view log) {
    const auto env = window_test_env(xvfb, runtime.path(), home.path());
    write_file(home / "com.morvik.ide" / "person.json", R"({"name": "Ada", "standing": "Head of Platform"})");
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    EXPECT_TRUE(page->eventually("return !!window.__MORVIK__"));
    EXPECT_EQ(page->invoke("project_create", {{"name", "Shop"}})[0], "ok");
    EXPECT_EQ(page->invoke("repository_add", {{"project", "Shop"}, {"path", repo.string()}})[0], "ok");
    EXPECT_TRUE(page->click("[data-testid=repository-record]"));
  }
};

// Fills the form with the decision "We indent with tabs." and records it.
void record_tabs(Page& page) {
  page.run(
      "const set = (f, v) => { const e = document.querySelector(`[data-testid=record-capture] [data-field=${f}]`);"
      " e.value = v; e.dispatchEvent(new Event('input', {bubbles: true})); };"
      "set('productSaid', 'The product said two spaces.'); set('now', 'We indent with tabs.');"
      "set('why', 'Every editor here does it.');");
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=record-capture-go]').disabled"));
  ASSERT_TRUE(page.click("[data-testid=record-capture-go]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=record-outcome]')"));
}

TEST(RecordsWindow, APersonRecordsADecisionFromTheRecordViewAndSeesItInForce) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  RecordWindow window(repo.path(), "e2e-records-webdriver.log");
  Page& page = *window.page;
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=record-empty]')"))
      << page.text_of("[data-testid=record-view]");
  EXPECT_EQ(page.text_of("[data-testid=record-empty]"), "No decision is in force yet.");

  record_tabs(page);
  const std::string head = sh_ok("git rev-parse --short HEAD", repo.path());
  EXPECT_EQ(page.text_of("[data-testid=record-outcome]"),
            "Recorded as D-001 (in force). It is committed as " + head.substr(0, head.size() - 1) + ".");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-decision=D-001]')"))
      << page.text_of("[data-testid=record-view]");
  EXPECT_NE(page.text_of("[data-decision=D-001]").find("We indent with tabs."), std::string::npos);
  EXPECT_NE(page.text_of("[data-decision=D-001]").find("by Ada"), std::string::npos);
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo.path()), "Record D-001: We indent with tabs.\n");

  ASSERT_TRUE(page.click("[data-record-tab=record_history]"));
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=record-empty]');"
                      "return !!e && e.innerText === 'Nothing has been superseded or retired.'"));
  write_file(build_dir() / "e2e-record-view.png", window.driver->screenshot_png());
}

// A folder that keeps no history, added by the person with a trailing separator, is still named by
// its last component in the history the board shows once a decision is recorded in it.
TEST(RecordsWindow, ARecordInAFolderAddedWithATrailingSlashIsNamedInTheHistory) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir folder;
  write_file(folder / ".ai" / "DECISIONS-LEDGER.md",
             "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n");
  RecordWindow window(folder.path().string() + "/", "e2e-records-slash-webdriver.log");
  Page& page = *window.page;
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=record-capture]')"))
      << page.text_of("[data-testid=record-view]");
  record_tabs(page);
  ASSERT_TRUE(page.click("[data-room=board]"));
  const std::string sentence = "Ada: D-001 kept in " + folder.path().filename().string() +
                               " (written, in a folder that keeps no history): We indent with tabs.";
  EXPECT_TRUE(
      page.eventually("return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
                      ".some((e) => e.innerText === " +
                      nlohmann::json(sentence).dump() + ")"))
      << page.text_of("[data-testid=history-recent]");
}

// The agent surfaces in the window: a repository whose AGENTS.md and CLAUDE.md the applier wired gets
// a decision recorded through the form, and both files carry it in their managed blocks; after the
// person edits the block in CLAUDE.md by hand, "Read again" shows the health line the status
// command gives, and that command's surfaces row names the file.
TEST(RecordsWindow, RecordingADecisionRefreshesTheWiredSurfacesAndAHandEditIsNamed) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  const std::string engine = (build_dir() / "engine" / "morvik").string();
  write_file(repo / "tools" / "brain" / "brain-kit.json", "{\n  \"brainRoot\": \".ai\"\n}\n");
  write_file(repo / "AGENTS.md", "# Agents\n");
  write_file(repo / "CLAUDE.md", "# Team notes\n\nKeep this.\n");
  std::filesystem::create_directories(repo / ".claude");
  sh_ok("'" + (build_dir() / "tests" / "morvik-wire-surfaces").string() + "' . > /dev/null", repo.path());
  for (const char* surface : {"AGENTS.md", "CLAUDE.md"})
    ASSERT_NE(read_file(repo / surface).find("<!-- brain:adapter:start -->"), std::string::npos) << surface;
  sh_ok("git add -A && git commit -qm wired", repo.path());

  RecordWindow window(repo.path(), "e2e-records-surfaces-webdriver.log");
  Page& page = *window.page;
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=record-capture]')"))
      << page.text_of("[data-testid=record-view]");
  record_tabs(page);
  EXPECT_TRUE(page.text_of("[data-testid=record-outcome]").starts_with("Recorded as D-001 (in force)."))
      << page.text_of("[data-testid=record-outcome]");
  for (const char* surface : {"AGENTS.md", "CLAUDE.md"}) {
    const std::string text = read_file(repo / surface);
    const std::string block = text.substr(text.find("<!-- brain:adapter:start -->"));
    EXPECT_NE(block.find("**D-001**"), std::string::npos) << surface;
    EXPECT_NE(block.find("We indent with tabs."), std::string::npos) << surface;
  }

  // The person edits the block in CLAUDE.md by hand.
  std::string claude = read_file(repo / "CLAUDE.md");
  claude.insert(claude.find("## Project brain"), "\n");
  write_file(repo / "CLAUDE.md", claude);
  ASSERT_TRUE(page.click("[data-testid=record-read-again]"));
  const ShellResult status = sh("'" + engine + "' brain status --json --repo .", repo.path());
  const nlohmann::json envelope = nlohmann::json::parse(status.output);
  const std::string summary = envelope["summary"];
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=record-health]');"
                      "return !!e && e.innerText === " +
                      nlohmann::json(summary).dump()))
      << page.text_of("[data-testid=record-health]") << "\n"
      << summary;
  std::string row;
  for (const nlohmann::json& check : envelope["result"]["detail"]["health"]["checks"])
    if (check["id"] == "surfaces-match-record") row = check.dump();
  EXPECT_NE(row.find("CLAUDE.md has been edited inside the brain:adapter block"), std::string::npos) << row;
  write_file(build_dir() / "e2e-record-surfaces.png", window.driver->screenshot_png());
}

// Adoption seen in the window: a repository holding CLAUDE.md and Cursor's rules gets a brain from
// `morvik brain init` and its agent files from `morvik brain adopt --apply`; the record view's health
// line is the summary `brain status` gives, whose surface and tooling rows pass; after the person
// deletes the block from CLAUDE.md, "Read again" shows the summary status gives now, and its surface
// row names that file.
TEST(RecordsWindow, AnAdoptedRepositoryReadsHealthyAndADeletedBlockIsNamed) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  const std::string engine = (build_dir() / "engine" / "morvik").string();
  write_file(repo / "CLAUDE.md", "# Team notes\n\nKeep this.\n");
  std::filesystem::create_directories(repo / ".cursor" / "rules");
  sh_ok("'" + engine + "' brain init > /dev/null && '" + engine + "' brain adopt --apply > /dev/null", repo.path());
  ASSERT_NE(read_file(repo / "CLAUDE.md").find("<!-- brain:adapter:start -->"), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(repo / ".cursor" / "rules" / "brain.mdc"));
  sh_ok("git add -A && git commit -qm adopted", repo.path());

  const auto status = [&] {
    return nlohmann::json::parse(sh("'" + engine + "' brain status --json --repo .", repo.path()).output);
  };
  const auto check_of = [](const nlohmann::json& envelope, std::string_view id) {
    for (const nlohmann::json& check : envelope["result"]["detail"]["health"]["checks"])
      if (check["id"] == id) return check;
    return nlohmann::json();
  };
  const auto health_is = [](Page& page, const std::string& summary) {
    return page.eventually(
        "const e = document.querySelector('[data-testid=record-health]');"
        "return !!e && e.innerText === " +
        nlohmann::json(summary).dump());
  };

  const nlohmann::json before = status();
  EXPECT_EQ(check_of(before, "surfaces-match-record")["failing"], 0) << check_of(before, "surfaces-match-record");
  EXPECT_EQ(check_of(before, "tooling-wired")["failing"], 0) << check_of(before, "tooling-wired");
  RecordWindow window(repo.path(), "e2e-records-adopt-webdriver.log");
  Page& page = *window.page;
  ASSERT_TRUE(health_is(page, before["summary"])) << page.text_of("[data-testid=record-view]") << "\n"
                                                  << before["summary"];

  std::string claude = read_file(repo / "CLAUDE.md");
  const std::size_t start = claude.find("<!-- brain:adapter:start -->");
  const std::string end_mark = "<!-- brain:adapter:end -->";
  claude.erase(start, claude.find(end_mark) + end_mark.size() - start);
  write_file(repo / "CLAUDE.md", claude);
  ASSERT_TRUE(page.click("[data-testid=record-read-again]"));
  const nlohmann::json after = status();
  ASSERT_TRUE(health_is(page, after["summary"])) << page.text_of("[data-testid=record-health]") << "\n"
                                                 << after["summary"];
  EXPECT_NE(after["summary"], before["summary"]);
  EXPECT_NE(check_of(after, "surfaces-match-record").dump().find("CLAUDE.md"), std::string::npos)
      << check_of(after, "surfaces-match-record");
  write_file(build_dir() / "e2e-record-adopt.png", window.driver->screenshot_png());
}

// The kit line of the record view comes from `engine identity`, answered by the engine itself: after
// `morvik brain init` the repository's engines are the kit the program carries; once the person edits
// one of them, "Read again" names that file as differing.
TEST(RecordsWindow, AnInitialisedRepositoryRunsTheCarriedKitUntilAKitFileIsEdited) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  const std::string engine = (build_dir() / "engine" / "morvik").string();
  sh_ok("'" + engine + "' brain init > /dev/null", repo.path());
  sh_ok("git add -A && git commit -qm kit", repo.path());
  const auto kit_line_is = [](Page& page, const std::string& line) {
    return page.eventually(
        "const e = document.querySelector('[data-testid=record-kit]');"
        "return !!e && e.innerText === " +
        nlohmann::json(line).dump());
  };

  RecordWindow window(repo.path(), "e2e-records-kit-webdriver.log");
  Page& page = *window.page;
  ASSERT_TRUE(kit_line_is(page, "This repository runs the same kit engines as Morvik; Morvik carries kit 0.3.0."))
      << page.text_of("[data-testid=record-view]");
  // The pane names the program one way, as its kit's facts do ("The kit Morvik carries").
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=record-view]').innerText.includes('the IDE')"), false)
      << page.text_of("[data-testid=record-view]");

  write_file(repo / "tools" / "brain" / "skills.mjs", read_file(repo / "tools" / "brain" / "skills.mjs") + "// mine\n");
  ASSERT_TRUE(page.click("[data-testid=record-read-again]"));
  ASSERT_TRUE(
      kit_line_is(page, "This repository's kit engines differ from Morvik's (skills.mjs); Morvik carries kit 0.3.0."))
      << page.text_of("[data-testid=record-view]");
  write_file(build_dir() / "e2e-record-kit.png", window.driver->screenshot_png());
}

TEST(RecordsWindow, AKeptCardOnADetachedHeadWaitsAndRetryCommitsIt) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  sh_ok("git checkout -q --detach", repo.path());
  Xvfb xvfb;
  TempDir runtime, home;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["MORVIK_BIN"] = (build_dir() / "engine" / "morvik").string();
  const auto data = home / "com.morvik.ide";
  write_file(data / "person.json", R"({"name": "Ada", "standing": "Head of Platform"})");
  write_file(data / "inbox.jsonl", capture_card(repo.path(), "q1", "We indent with tabs.").dump() + "\n");
  WebDriver driver(env, build_dir() / "e2e-records-inbox-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  // The person says it in their own words before keeping it.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=card-keep-words]')"));
  page.run(
      "const e = document.querySelector('[data-card=q1] [data-testid=card-keep-words]');"
      "e.value = 'We indent with tabs, four wide.'; e.dispatchEvent(new Event('input', {bubbles: true}));");
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=card-keep]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=card-pending]')"))
      << page.text_of("[data-testid=inbox]");
  EXPECT_EQ(page.text_of("[data-card=q1] [data-testid=card-pending]"),
            "D-001 is written in " + repo.path().string() +
                " but not committed: This checkout is not on a branch, where a commit could be lost, so the record is "
                "written and left uncommitted.");

  sh_ok("git checkout -q main", repo.path());
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=card-retry]"));
  ASSERT_TRUE(page.eventually(
      "const e = document.querySelector('[data-testid=inbox-said]'); return !!e && e.innerText.startsWith('Recorded')"))
      << page.text_of("[data-testid=inbox]");
  const std::string head = sh_ok("git rev-parse --short HEAD", repo.path());
  EXPECT_EQ(
      page.text_of("[data-testid=inbox-said]"),
      "Recorded as D-001 in shop (in force): We indent with tabs, four wide. It is committed in the checkout as " +
          head.substr(0, head.size() - 1) + ".");
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo.path()), "Record D-001: We indent with tabs, four wide.\n");
  EXPECT_TRUE(
      page.eventually("return !document.querySelector('[data-card=q1]') && "
                      "!!document.querySelector('[data-testid=inbox-answered]')"))
      << page.text_of("[data-testid=inbox]");
  write_file(build_dir() / "e2e-record-card.png", driver.screenshot_png());
}

// The kit's own engine in a repository planted by `morvik brain init`: an agent records a decision
// with `node tools/brain/brain-correct.mjs`, as the kit's npm scripts do, and "Read again" lists it
// in force beside the line saying the repository runs the same kit engines as Morvik.
TEST(RecordsWindow, ADecisionTheKitRecordsReadsAsOneRecordedByTheEngine) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_repository(repo.path());
  const std::string engine = (build_dir() / "engine" / "morvik").string();
  sh_ok("'" + engine + "' brain init --json --repo . > /dev/null && git add -A && git commit -qm brain", repo.path());

  RecordWindow window(repo.path(), "e2e-records-kit-webdriver.log");
  Page& page = *window.page;
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=record-kit]')"))
      << page.text_of("[data-testid=record-view]");
  EXPECT_TRUE(
      page.text_of("[data-testid=record-kit]").starts_with("This repository runs the same kit engines as Morvik"))
      << page.text_of("[data-testid=record-kit]");

  const ShellResult kit =
      sh("node tools/brain/brain-correct.mjs --json --source stated --about decision"
         " --product-said 'The product said two spaces.' --now 'We indent with tabs.' --by Agent"
         " --standing 'Head of Platform' --why 'Every editor here does it.'",
         repo.path());
  const nlohmann::json answer = nlohmann::json::parse(kit.output);
  ASSERT_EQ(answer["ok"], true) << kit.output;
  const std::string id = answer["id"];
  ASSERT_TRUE(page.click("[data-testid=record-read-again]"));
  const std::string entry = "[data-decision=" + id + "]";
  ASSERT_TRUE(page.eventually("return !!document.querySelector('" + entry + "')"))
      << page.text_of("[data-testid=record-view]");
  EXPECT_NE(page.text_of(entry).find("We indent with tabs."), std::string::npos) << page.text_of(entry);
  EXPECT_NE(page.text_of(entry).find("by Agent"), std::string::npos) << page.text_of(entry);
  // The engine reads the kit's record as one of its own: in force, captured.
  const nlohmann::json decisions =
      nlohmann::json::parse(sh_ok("'" + engine + "' brain decisions --json --repo .", repo.path()));
  bool listed = false;
  for (const nlohmann::json& d : decisions["result"]["decisions"])
    listed = listed || (d["id"] == id && d["state"] == "in-force" && d["captured"] == true);
  EXPECT_TRUE(listed) << decisions.dump();
  write_file(build_dir() / "e2e-record-kit.png", window.driver->screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
