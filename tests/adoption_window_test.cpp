// Adopting the brain kit in the real window, with real git and the real engine beside the program:
// from the Projects room ("Add a brain": the scan, the estimate and the plan, then Start and the
// stages to their end), and from an agent's adoption card in the inbox, whose Approve starts the run;
// a check that ended with a note shown as the stage it leaves; a run the engine refused, told at its
// stage, and its re-run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// A repository of the person's with a script and an agent file, committed.
void make_shop(const std::filesystem::path& repo) {
  make_repository(repo);
  write_file(repo / "package.json", "{\"name\":\"shop\",\"scripts\":{\"dev\":\"vite\"}}\n");
  write_file(repo / "AGENTS.md", "# Agents\n\nBe kind.\n");
  write_file(repo / "src" / "main.ts", "export const shop = 1;\n");
  sh_ok("git add -A && git commit -qm files", repo);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The program in a window on Xvfb with the project Shop holding the repository.
struct AdoptionWindow {
  Xvfb xvfb;
  TempDir runtime, home;
  std::optional<WebDriver> driver;
  std::optional<Page> page;
  AdoptionWindow(const std::filesystem::path& repo, std::string_view log, std::string_view inbox = "") {
    const auto env = window_test_env(xvfb, runtime.path(), home.path());
    write_file(home / "com.morvik.ide" / "person.json", R"({"name": "Ada", "standing": ""})");
    write_one_project(home.path(), "Shop", "shop", repo);
    if (!inbox.empty()) write_file(home / "com.morvik.ide" / "inbox.jsonl", std::string(inbox) + "\n");
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    EXPECT_TRUE(page->eventually("return !!window.__MORVIK__"));
  }
};

// One new commit on top of `before`, carrying adoption's files and none of the person's.
void expect_one_adoption_commit(const std::filesystem::path& repo, const std::string& before) {
  EXPECT_EQ(sh_ok("git rev-list --count " + before + "..HEAD", repo), "1\n");
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo), "Adopt the Morvik kit (0.3.0)\n");
  const std::string files = sh_ok("git show --name-only --format= HEAD", repo);
  EXPECT_NE(files.find("AGENTS.md\n"), std::string::npos) << files;
  EXPECT_NE(files.find(".ai/DECISIONS-LEDGER.md\n"), std::string::npos) << files;
  EXPECT_EQ(files.find("notes.txt"), std::string::npos) << files;
  EXPECT_EQ(sh(("git status --porcelain -- notes.txt"), repo).output, "?? notes.txt\n");
}

TEST(AdoptionWindow, ThePersonAddsABrainFromTheProjectsRoomAndWatchesTheStages) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir dir;
  const auto repo = dir / "shop";
  make_shop(repo);
  write_file(repo / "notes.txt", "the person's own, uncommitted\n");
  const std::string before = trimmed(sh_ok("git rev-parse HEAD", repo));
  AdoptionWindow window(repo, "e2e-adoption-webdriver.log");
  Page& page = *window.page;

  const std::string row = "[data-repository=" + Json(repo.string()).dump() + "] ";
  ASSERT_TRUE(page.click(row + "[data-testid=repository-adopt]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=adoption-next]')"));
  EXPECT_EQ(page.text_of("[data-testid=adoption-next]"), "Look at the repository: free, and nothing is written.");
  ASSERT_TRUE(page.click("[data-testid=adoption-prepare]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=adoption-plan]')"))
      << page.text_of("[data-testid=adoption-panel]");
  EXPECT_NE(page.text_of("[data-testid=adoption-scan]").find("TypeScript"), std::string::npos);
  EXPECT_EQ(page.text_of("[data-testid=adoption-estimate]").rfind("The survey: about ", 0), 0u);
  EXPECT_EQ(page.text_of("[data-testid=adoption-next]"),
            "Read the plan, then Start — or Not now, which changes nothing.");
  EXPECT_EQ(trimmed(sh_ok("git rev-parse HEAD", repo)), before) << "looking writes nothing";

  ASSERT_TRUE(page.click("[data-testid=adoption-start]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=adoption-result]')"))
      << page.text_of("[data-testid=adoption-panel]");
  const std::string head = trimmed(sh_ok("git rev-parse --short HEAD", repo));
  EXPECT_NE(page.text_of("[data-stage=commit]").find("committed as " + head), std::string::npos)
      << page.text_of("[data-testid=adoption-stages]");
  for (const char* stage : {"scan", "plan", "scaffold", "wire", "commit"})
    EXPECT_EQ(page.run("return document.querySelector('[data-stage=" + std::string(stage) + "]').dataset.state")
                  .get<std::string>(),
              "done")
        << stage << ": " << page.text_of("[data-testid=adoption-stages]");
  EXPECT_NE(page.text_of("[data-testid=adoption-result]").find("Committed as " + head + "."), std::string::npos);
  expect_one_adoption_commit(repo, before);
  write_file(build_dir() / "e2e-adoption.png", window.driver->screenshot_png());

  // The survey: the person's own agent (a shell here) in a worktree of its own.
  page.run(
      "const s = document.querySelector('[data-testid=adoption-survey-agent]'); s.value = 'shell';"
      " s.dispatchEvent(new Event('change', {bubbles: true}));");
  ASSERT_TRUE(page.click("[data-testid=adoption-survey]"));
  Json state;
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=team-room]')"));
  // The survey's agent starts in a worktree made for it, which a loaded machine can take long over.
  (void)poll_until([&] {
    state = page.invoke("adoption_state", {{"path", repo.string()}})[1];
    return state["survey"] != nullptr;
  });
  ASSERT_NE(state["survey"], nullptr) << state.dump(2);
  EXPECT_EQ(state["surveyLive"], true);
  EXPECT_NE(state["survey"]["cwd"], repo.string());
  EXPECT_EQ(page.invoke("session_stop", {{"id", state["survey"]["session"]}})[0], "ok");
}

TEST(AdoptionWindow, AnAgentsAdoptionCardShowsThePlanAndItsApproveRunsTheAdoption) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir dir;
  const auto repo = dir / "shop";
  make_shop(repo);
  write_file(repo / "notes.txt", "the person's own, uncommitted\n");
  const std::string before = trimmed(sh_ok("git rev-parse HEAD", repo));
  const Json card = {{"id", "q9"},
                     {"kind", "adopt"},
                     {"fromSession", ""},
                     {"fromLabel", "Helper 2"},
                     {"about", "Shop"},
                     {"question", "Adopt the Morvik kit in shop?"},
                     {"askedAt", 1700000000},
                     {"payload",
                      {{"type", "adopt"},
                       {"repositoryPath", repo.string()},
                       {"repositoryName", "shop"},
                       {"adds", 0},
                       {"changes", Json::array()},
                       {"surfaces", Json::array()},
                       {"known", false},
                       {"low", 0},
                       {"high", 0},
                       {"kitVersion", nullptr}}}};
  AdoptionWindow window(repo, "e2e-adoption-card-webdriver.log", card.dump());
  Page& page = *window.page;
  // The rail counts the card once the room's keys are listening.
  ASSERT_TRUE(page.eventually(
      "const c = document.querySelector('.rail [data-testid=inbox-count]'); return !!c && c.textContent === '1'"));
  window.driver->chord({k_key_ctrl, "3"});
  const std::string in_card = "[data-testid=inbox-card][data-card=q9] ";
  ASSERT_TRUE(page.click(in_card + "[data-testid=adoption-prepare]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('" + in_card + "[data-testid=adoption-plan]')"))
      << page.text_of(in_card);
  EXPECT_EQ(page.run("return !!document.querySelector('" + in_card + "[data-testid=adoption-start]')").get<bool>(),
            false)
      << "the card's own Approve starts the run";

  ASSERT_TRUE(page.click(in_card + "[data-testid=card-approve]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(page.text_of("[data-testid=inbox-said]"),
            "Approved: adopting the Morvik kit in shop, with the agents connected. The IDE adds the brain's files "
            "now; the survey is the person's to start.");
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=inbox-adoption] [data-testid=adoption-result]')"))
      << page.text_of("[data-testid=inbox-adoption]");
  expect_one_adoption_commit(repo, before);
  EXPECT_NE(page.text_of("[data-testid=inbox-adoption] [data-stage=wire]").find("1 agent file(s) carry the brain"),
            std::string::npos);
}

// A check of the brain that ended with a note is not a finished brain: the verify stage shows it
// failed, with the check's summary, beside the sentence that says what is left.
TEST(AdoptionWindow, ACheckThatEndedWithANoteShowsTheVerifyStageFailed) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir dir;
  const auto repo = dir / "shop";
  make_shop(repo);
  AdoptionWindow window(repo, "e2e-adoption-note-webdriver.log");
  Page& page = *window.page;
  // The records of an adoption whose check ended with a note, as its folder keeps them.
  const std::filesystem::path folder =
      page.invoke("adoption_state", {{"path", repo.string()}})[1]["folder"].get<std::string>();
  write_file(folder / "scaffold.json", Json{{"at", 1},
                                            {"kitVersion", "0.3.0"},
                                            {"added", Json::array({"AGENTS.md"})},
                                            {"changed", Json::array()},
                                            {"exit", 0},
                                            {"said", Json::array()}}
                                           .dump());
  write_file(folder / "verify.json", Json{{"at", 1},
                                          {"severity", "note"},
                                          {"exit", 0},
                                          {"placeholders", Json::array()},
                                          {"finished", false},
                                          {"summary", "brain:check says note: one note"}}
                                         .dump());
  const std::string row = "[data-repository=" + Json(repo.string()).dump() + "] ";
  ASSERT_TRUE(page.click(row + "[data-testid=repository-adopt]"));
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-stage=verify]')?.dataset.state === 'failed'"))
      << page.text_of("[data-testid=adoption-stages]");
  EXPECT_NE(page.text_of("[data-stage=verify]").find("brain:check says note: one note"), std::string::npos)
      << page.text_of("[data-stage=verify]");
}

// A run the engine refuses stops where it was refused, and the person reads why in the panel, in
// the engine's and the run's words, with the keyboard on the re-run: a folder at the init journal's
// name stops the adoption at adding the brain's files, before anything in the repository changes.
// Once the person moves it away the re-run goes through, and a folder at the adoption journal's
// name is told under the agents' stage, which it leaves unconnected.
TEST(AdoptionWindow, ARefusedRunSaysWhyAtItsStageAndGoesThroughOnceTheCauseIsMoved) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir dir;
  const auto repo = dir / "shop";
  make_shop(repo);
  for (const char* journal : {".init-journal.json", ".adopt-journal.json"})
    write_file(repo / "tools" / "brain" / journal / "notes.md", "a person's notes\n");
  const std::string head = trimmed(sh_ok("git rev-parse HEAD", repo));
  AdoptionWindow window(repo, "e2e-adoption-refused-webdriver.log");
  Page& page = *window.page;
  const std::string panel = "[data-testid=adoption-panel]";
  // How often the panel tells that a journal could not be written.
  const auto told = [&] {
    const std::string text = page.text_of(panel);
    int count = 0;
    for (auto at = text.find("Morvik could not write"); at != std::string::npos;
         at = text.find("Morvik could not write", at + 1))
      ++count;
    return count;
  };

  ASSERT_TRUE(page.press("[data-repository=" + Json(repo.string()).dump() + "] [data-testid=repository-adopt]"));
  ASSERT_TRUE(page.has_keyboard("[data-testid=adoption-prepare]"));
  window.driver->type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=adoption-start]:enabled')"))
      << page.text_of(panel);
  const std::string untouched = untouched_state(repo);
  ASSERT_TRUE(page.press("[data-testid=adoption-start]"));
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-stage=scaffold]')?.dataset.state === 'failed'"))
      << page.text_of(panel);
  EXPECT_EQ(page.text_of("[data-stage=scaffold] [data-testid=adoption-stage-said]"),
            "The kit refused to scaffold, and wrote 0 file(s) before it did: Morvik could not write this run's "
            "journal, tools/brain/.init-journal.json (a folder stands at that name). A brain init keeps it there "
            "from before its first change to after its last, so that one stopped midway is known as unfinished; "
            "nothing was written. Move that folder out of the way, and re-run.");
  EXPECT_TRUE(page.run("return document.querySelector('[data-stage=scaffold] [data-testid=adoption-stage-said]')"
                       ".classList.contains('answer-error')")
                  .get<bool>());
  EXPECT_EQ(told(), 1) << page.text_of(panel);
  EXPECT_TRUE(page.has_keyboard("[data-testid=adoption-start]")) << "the re-run has the keyboard";
  EXPECT_EQ(untouched_state(repo), untouched);

  std::filesystem::rename(repo / "tools" / "brain" / ".init-journal.json", dir / "init-notes");
  window.driver->type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=adoption-result]')"))
      << page.text_of(panel);
  EXPECT_EQ(page.run("return document.querySelector('[data-stage=scaffold]').dataset.state").get<std::string>(),
            "done");
  EXPECT_EQ(page.text_of("[data-stage=wire] [data-testid=adoption-stage-said]"),
            "Morvik could not write this run's journal, tools/brain/.adopt-journal.json (a folder stands at that "
            "name). A brain adopt keeps it there from before its first change to after its last, so that one "
            "stopped midway is known as unfinished; nothing was written. Move that folder out of the way, and "
            "re-run.");
  EXPECT_EQ(told(), 1) << page.text_of(panel);
  EXPECT_TRUE(
      page.eventually("const e = document.activeElement;"
                      "return !!e && e !== document.body && !!e.closest('" +
                      panel + "')"))
      << "the keyboard stays with the panel";
  EXPECT_EQ(sh_ok("git rev-list --count " + head + "..HEAD", repo), "1\n");
  const std::string files = sh_ok("git show --name-only --format= HEAD", repo);
  EXPECT_NE(files.find(".ai/DECISIONS-LEDGER.md\n"), std::string::npos) << files;
  EXPECT_EQ(files.find("AGENTS.md"), std::string::npos) << "the agents were not connected: " << files;
}

}  // namespace
}  // namespace morvik::testing
