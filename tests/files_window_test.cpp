// The files of a project in its Code room of the real window: the roots of a repository with a
// worktree, a folder with the ignored entries hidden and then shown marked, a file's text, and
// finding a file by name and a line by its text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

TEST(FilesWindow, ListsViewsFindsAndSearchesAProjectsFiles) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);
  write_file(repo / ".gitignore", "build/\n");
  write_file(repo / "src" / "main.rs", "fn main() {\n    println!(\"hello\");\n}\n");
  write_file(repo / "build" / "out.txt", "built\n");
  sh_ok("git add -A && git commit -qm files && git worktree add -q -b feature ../atlas-feature", repo);

  const auto data = home / "com.morvik.ide";
  write_file(
      data / "projects.json",
      nlohmann::json{{"projects", {{{"name", "Atlas"}, {"repositories", {{{"name", "atlas"}, {"path", repo}}}}}}}}
          .dump());
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver d(env, build_dir() / "e2e-files-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");

  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-project-room]').length === 9"));
  d.execute("document.querySelector('[data-project-room=code]').click()");
  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-testid=files-root] option').length === 2"));
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=files-tree] [data-rel=\"README.md\"]')"));
  const std::string shown =
      "return [...document.querySelectorAll('[data-testid=files-tree] [data-rel]')]"
      ".map((b) => b.dataset.rel + (b.dataset.ignored === 'true' ? ' (ignored)' : '')).join(',')";
  EXPECT_EQ(d.execute(shown), "\"src,.gitignore,README.md\"");
  d.execute("document.querySelector('[data-testid=files-show-ignored]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=files-tree] [data-rel=build]')"));
  EXPECT_EQ(d.execute(shown), "\"build (ignored),src,.gitignore,README.md\"");

  d.execute("document.querySelector('[data-testid=files-tree] [data-rel=src]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=files-tree] [data-rel=\"src/main.rs\"]')"));
  d.execute("document.querySelector('[data-testid=files-tree] [data-rel=\"src/main.rs\"]').click()");
  ASSERT_TRUE(
      d.wait_until("const v = document.querySelector('[data-testid=files-view]');"
                   "return !!v && v.dataset.kind === 'text' && v.textContent.includes('println!')"));

  const auto ask = [&](const std::string& query, const std::string& button) {
    d.execute(
        "const q = document.querySelector('[data-testid=files-query]'); q.value = arguments[0];"
        "q.dispatchEvent(new Event('input', { bubbles: true }));"
        "document.querySelector('[data-testid=" +
            button + "]').click()",
        nlohmann::json::array({query}).dump());
  };
  ask("MAIN rs", "files-find");
  ASSERT_TRUE(
      d.wait_until("const f = document.querySelector('[data-testid=files-found]');"
                   "return !!f && f.textContent.includes('src/main.rs')"));
  ask("  println ", "files-search");
  ASSERT_TRUE(
      d.wait_until("const f = document.querySelector('[data-testid=files-found]');"
                   "return !!f && f.textContent.includes('src/main.rs:2') && f.textContent.includes('println!(')"));
}

}  // namespace
}  // namespace morvik::testing
