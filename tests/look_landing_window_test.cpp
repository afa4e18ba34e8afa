// A landing card for work that keeps approved pictures of its look, in the real window: the plan
// names the look check, and Land runs the worktree's development server, checks the look in a
// headless browser and stops, saying by how many pixels the page differs from what was approved.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Only newlines at the end go, so line breaks inside the text still count in a comparison. The
// empty check comes first because back() on an empty string is undefined.
std::string look_trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A white picture of `width` × `height` as a PNG file, written by Python's own zlib.
void write_white_png(const fs::path& file, int width, int height) {
  // The script sits beside the picture it writes. Python's open makes no folders, so the picture's
  // folder has to exist by the time the script runs.
  const fs::path script = file.parent_path() / "white.py";
  // Each row is a zero filter byte and then four 0xff bytes per pixel, opaque white in 8-bit RGBA
  // (the 8 and 6 in IHDR). At 300 × 200 that is 200 rows of 1201 bytes before compression. A
  // chunk's checksum covers its kind and data, not its length.
  write_file(script, R"(import struct, sys, zlib
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
rows = b''.join(b'\x00' + b'\xff' * (4 * w) for _ in range(h))
with open(out, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
)");
  // The script is removed once it has run, or the caller's git add -A would commit it along with
  // the picture.
  sh_ok("python3 '" + script.string() + "' " + std::to_string(width) + " " + std::to_string(height) + " '" +
        file.string() + "' && rm '" + script.string() + "'");
}

TEST(LookLandingWindow, WorkWhoseLookDiffersFromTheApprovedPicturesDoesNotLand) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "Debian's chromium is not installed";
  isolate_git();
  TempDir work, runtime, home;
  const fs::path repo = work / "shop";
  make_repository(repo);
  write_file(repo / "package.json", R"({"scripts":{"dev":"node server.js"}})");
  // Port 0 lets the system pick a free port, so the printed line is the one place the address can
  // be learnt from. The box lies wholly inside a 300 × 200 page and covers 50 × 40 = 2000 pixels.
  write_file(repo / "server.js", R"(const http = require('http');
const server = http.createServer((req, res) => {
  res.setHeader('content-type', 'text/html');
  res.end('<!doctype html><style>html,body{margin:0;background:#fff}' +
          '.box{position:absolute;left:20px;top:30px;width:50px;height:40px;background:blue}</style><div class=box></div>');
});
server.listen(0, '127.0.0.1', () => console.log('  Local:   http://127.0.0.1:' + server.address().port + '/'));
)");
  write_file(repo / "design/look.json", R"({"sizes": [["narrow", 300, 200]]})");
  // Committed before the worktree is added, so that its branch starts with the site and the look's
  // sizes.
  sh_ok("git add -A && git commit -qm site", repo);

  const fs::path data = home / "com.morvik.ide";
  const std::string tool = "MORVIK_IDE_WORKTREES=" + (home / "worktrees").string() + " " +
                           (build_dir() / "tests" / "morvik-ide-cmd").string() + " --data " + data.string() + " ";
  sh_ok(tool + R"(project_create '{"name":"Shop"}' >/dev/null)");
  sh_ok(tool + R"(repository_add '{"project":"Shop","path":")" + repo.string() + R"("}' >/dev/null)");
  // The agent approved a white page: the blue box differs.
  const fs::path worktree = home / "worktrees" / "claude-s1";
  sh_ok("git worktree add -q -b morvik/claude-s1 " + worktree.string(), repo);
  write_white_png(worktree / "design/look/home@narrow.png", 300, 200);
  // This is the one commit the branch has beyond main, which the plan counts as "1 commit".
  sh_ok("git add -A && git commit -qm 'approve the look'", worktree);
  const Json card = {{"id", "q1"},        {"kind", "landing"},
                     {"fromSession", ""}, {"fromLabel", "Claude Code"},
                     {"about", "Shop"},   {"question", "My work is ready to land."},
                     {"askedAt", 1},      {"landing", {{"sessions", Json::array()}}}};
  // The card is in place before the window starts, one JSON object to a line.
  write_file(data / "inbox.jsonl", card.dump() + "\n");

  Xvfb xvfb;
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-look-landing-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-plan] li')"))
      << page.text_of("[data-testid=inbox]");
  EXPECT_EQ(look_trimmed(page.text_of("[data-card=q1] [data-testid=landing-plan]")),
            "shop: Claude Code \u00b7 shop's morvik/claude-s1 onto main, 1 commit, with no checks declared, then the "
            "look check.");

  // Taken before the press, so the comparison at the end shows whether main moved.
  const std::string before = look_trimmed(sh_ok("git rev-parse HEAD", repo));
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-land]"));
  // Landing has to start a server and a browser first, hence the long limit.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-outcome]')",
                              std::chrono::seconds(120)))
      << page.text_of("[data-testid=inbox]");
  // The 2000 pixels are the blue box against the approved white; the rest of the page is white in
  // both.
  EXPECT_EQ(look_trimmed(page.text_of("[data-card=q1] [data-testid=landing-outcome]")),
            "shop: shop's look is not as approved, so its work did not land. shop's look is not as approved \u2014 "
            "narrow: 2000 pixels differ.");
  // A refused landing leaves main at the same commit and the worktree in its place.
  EXPECT_EQ(look_trimmed(sh_ok("git rev-parse HEAD", repo)), before);
  EXPECT_TRUE(fs::exists(worktree));
  write_file(build_dir() / "e2e-look-landing-card.png", driver.screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
