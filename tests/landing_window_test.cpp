// Landing cards in the real window: the person sees what will land, is told exactly why it does
// not while their own files are in the way, sets them aside and lands, watching the checks run and
// reading how it ended, their result with it; the work is merged, pushed and its worktree gone. Work that keeps
// approved pictures of its look lands only when its look, checked in a headless browser over its
// own development server, is as approved.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The project Shop as the program keeps it: its repository shop (with `files` committed, pushed to a
// bare origin), an agent's worktree left from its last run on morvik/claude-s1 where `agent_work`
// commits, and a landing card q1 in the inbox; then the window, open on the card's plan.
struct LandingCardDesk {
  TempDir work, runtime, home;
  fs::path repo = work / "shop";
  fs::path origin = work / "shop.git";
  fs::path data = home / "com.morvik.ide";
  fs::path worktree = home / "worktrees" / "claude-s1";

  LandingCardDesk(const std::vector<std::pair<std::string, std::string>>& files,
                  const std::function<void(const fs::path& worktree)>& agent_work) {
    isolate_git();
    make_repository(repo);
    for (const auto& [path, text] : files) write_file(repo / path, text);
    sh_ok("git add -A && git commit -qm files", repo);
    sh_ok("git init -q --bare -b main " + origin.string());
    sh_ok("git remote add origin " + origin.string() + " && git push -q origin main", repo);
    const std::string tool = "MORVIK_IDE_WORKTREES=" + (home / "worktrees").string() + " " +
                             (build_dir() / "tests" / "morvik-ide-cmd").string() + " --data " + data.string() + " ";
    sh_ok(tool + R"(project_create '{"name":"Shop"}' >/dev/null)");
    sh_ok(tool + R"(repository_add '{"project":"Shop","path":")" + repo.string() + R"("}' >/dev/null)");
    sh_ok("git worktree add -q -b morvik/claude-s1 " + worktree.string(), repo);
    agent_work(worktree);
    sh_ok("git add -A && git commit -qm feature", worktree);
    const Json card = {{"id", "q1"},        {"kind", "landing"},
                       {"fromSession", ""}, {"fromLabel", "Claude Code"},
                       {"about", "Shop"},   {"question", "My work is ready to land."},
                       {"askedAt", 1},      {"landing", {{"sessions", Json::array()}}}};
    write_file(data / "inbox.jsonl", card.dump() + "\n");
  }

  // Starts the window and opens the inbox until the card shows its plan, which it answers.
  std::string open_card(const std::string& log_name) {
    xvfb.emplace();
    driver.emplace(window_test_env(*xvfb, runtime.path(), home.path()), build_dir() / log_name);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    EXPECT_TRUE(page->eventually("return !!window.__MORVIK__"));
    EXPECT_TRUE(page->click("[data-room=inbox]"));
    EXPECT_TRUE(page->eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-plan] li')"))
        << page->text_of("[data-testid=inbox]");
    return trimmed(page->text_of("[data-card=q1] [data-testid=landing-plan]"));
  }
  std::string head() { return trimmed(sh_ok("git rev-parse HEAD", repo)); }

  std::optional<Xvfb> xvfb;
  std::optional<WebDriver> driver;
  std::optional<Page> page;
};

TEST(LandingWindow, ThePersonLandsACardsWorkOrSeesExactlyWhyNot) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  LandingCardDesk desk({{"package.json", R"({"scripts":{"land:check":"echo all good"}})"}},
                       [](const fs::path& worktree) { write_file(worktree / "feature.txt", "the agent's work\n"); });
  const fs::path& repo = desk.repo;
  // The person is in the middle of something of their own.
  write_file(repo / "README.md", "my own notes\n");
  EXPECT_EQ(desk.open_card("e2e-landing-webdriver.log"),
            "shop: Claude Code \u00b7 shop's morvik/claude-s1 onto main, 1 commit, then land:check.");
  Page& page = *desk.page;
  // Without setting their files aside, the landing stops and says why, naming the file.
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-land]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-outcome]')"))
      << page.text_of("[data-testid=inbox]");
  // The helper whose work it is, by what tells it apart: the worktree's branch.
  const std::string helper = "Claude Code \u00b7 shop (morvik/claude-s1)";
  const std::string stop =
      helper +
      "'s work did not land: Your checkout of shop has changes that are not committed (README.md); commit or put "
      "them aside first, so nothing of yours is mixed into the landing.";
  EXPECT_EQ(trimmed(page.text_of("[data-card=q1] [data-testid=landing-outcome]")), stop);
  const std::string before = desk.head();

  // The history and the card itself, met again later, tell the stop in the same words, once.
  ASSERT_TRUE(page.click("[data-room=board]"));
  ASSERT_TRUE(
      page.eventually("return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
                      ".some((e) => e.textContent === " +
                      Json("Card q1 couldn't land: " + stop).dump() + ")"))
      << page.text_of("[data-testid=history-recent]");
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  EXPECT_TRUE(
      page.eventually("const e = document.querySelector('[data-card=q1] [data-testid=landing-problem]');"
                      "return !!e && e.textContent === " +
                      Json(stop + " (README.md)").dump()))
      << page.text_of("[data-testid=inbox]");

  // Set aside, it lands: the checks run, then how it ended, their result with it, once.
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-aside]"));
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-land]"));
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-card=q1] [data-testid=landing-outcome]');"
                      "return !!e && e.innerText.includes('landed in')"))
      << page.text_of("[data-testid=inbox]");
  const std::string head = trimmed(sh_ok("git rev-parse --short HEAD", repo));
  EXPECT_NE(head, before.substr(0, head.size()));
  EXPECT_EQ(trimmed(page.text_of("[data-card=q1] [data-testid=landing-outcome]")),
            helper + "'s work landed in shop as " + head +
                ", its checks passed. Pushed main to origin. Your files are back as they were.");
  EXPECT_EQ(page.text_of("[data-card=q1] [data-testid=landing-progress]"), "(none)")
      << "the checks were said to be running after the outcome told how they went";
  EXPECT_EQ(read_file(repo / "README.md"), "my own notes\n");
  EXPECT_EQ(read_file(repo / "feature.txt"), "the agent's work\n");
  EXPECT_EQ(trimmed(sh_ok("git rev-parse main", desk.origin)), trimmed(sh_ok("git rev-parse main", repo)));
  EXPECT_FALSE(fs::exists(desk.worktree));
  write_file(build_dir() / "e2e-landing-card.png", desk.driver->screenshot_png());
}

// A white picture of `width` × `height` as a PNG file, written by Python's own zlib.
void write_white_png(const fs::path& file, int width, int height) {
  const fs::path script = file.parent_path() / "white.py";
  write_file(script, R"(import struct, sys, zlib
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
rows = b''.join(b'\x00' + b'\xff' * (4 * w) for _ in range(h))
with open(out, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
)");
  sh_ok("python3 '" + script.string() + "' " + std::to_string(width) + " " + std::to_string(height) + " '" +
        file.string() + "' && rm '" + script.string() + "'");
}

TEST(LandingWindow, WorkWhoseLookDiffersFromTheApprovedPicturesDoesNotLand) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "Debian's chromium is not installed";
  LandingCardDesk desk(
      {{"package.json", R"({"scripts":{"dev":"node server.js"}})"},
       {"server.js", R"(const http = require('http');
const server = http.createServer((req, res) => {
  res.setHeader('content-type', 'text/html');
  res.end('<!doctype html><style>html,body{margin:0;background:#fff}' +
          '.box{position:absolute;left:20px;top:30px;width:50px;height:40px;background:blue}</style><div class=box></div>');
});
server.listen(0, '127.0.0.1', () => console.log('  Local:   http://127.0.0.1:' + server.address().port + '/'));
)"},
       {"design/look.json", R"({"sizes": [["narrow", 300, 200]]})"}},
      // The agent approved a white page: the blue box differs.
      [](const fs::path& worktree) { write_white_png(worktree / "design/look/home@narrow.png", 300, 200); });
  EXPECT_EQ(desk.open_card("e2e-look-landing-webdriver.log"),
            "shop: Claude Code \u00b7 shop's morvik/claude-s1 onto main, 1 commit, with no checks declared, then the "
            "look check.");
  Page& page = *desk.page;
  const std::string before = desk.head();
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-land]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-outcome]')",
                              std::chrono::seconds(120)))
      << page.text_of("[data-testid=inbox]");
  // Said once: what the look check found is in brackets, not after the same words again.
  EXPECT_EQ(
      trimmed(page.text_of("[data-card=q1] [data-testid=landing-outcome]")),
      "Claude Code \u00b7 shop (morvik/claude-s1): shop's look is not as approved (narrow: 2000 pixels differ), so "
      "its work did not land.");
  EXPECT_EQ(desk.head(), before);
  EXPECT_TRUE(fs::exists(desk.worktree));
  write_file(build_dir() / "e2e-look-landing-card.png", desk.driver->screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
