// The files of a project in its Code room of the real window: the roots of a repository with a
// worktree, a folder with the ignored entries hidden and then shown marked, a file's text, and
// finding a file by name and a line by its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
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

  write_one_project(home.path(), "Atlas", "atlas", repo);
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

  // Of two files opened one right after the other, the later stays shown, though the Markdown one
  // asked first takes longer to come.
  d.execute(
      "document.querySelector('[data-testid=files-tree] [data-rel=\"README.md\"]').click();"
      "document.querySelector('[data-testid=files-tree] [data-rel=\".gitignore\"]').click()");
  const std::string gitignore_shown =
      "const v = document.querySelector('[data-testid=files-view]');"
      "return !!v && v.dataset.kind === 'text' && v.textContent.includes('.gitignore') && "
      "v.querySelector('pre').textContent === 'build/\\n'";
  ASSERT_TRUE(d.wait_until(gitignore_shown));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(d.execute(gitignore_shown), "true");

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
  // The find that typing starts once the keys rest is dropped by the search asked right after the
  // keystroke, so it never replaces the search's answer.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(d.execute("return document.querySelector('[data-testid=files-found]').textContent"),
            "\"src/main.rs:2 println!(\\\"hello\\\");\"");
}

// With the keyboard: a Markdown file shown rendered with its script and script link gone, a file
// found across projects as the name is typed, a typed path gone to, the file edited and saved with
// Ctrl+S, and the file opened and shown in its folder by the system's opener, which may fail.
TEST(FilesWindow, RendersFindsEverywhereGoesToEditsSavesAndOpensAFile) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work, bin;
  const auto root = std::filesystem::canonical(work.path());
  const auto atlas = root / "atlas";
  const auto beacon = root / "beacon";
  make_repository(atlas);
  write_file(atlas / "src" / "main.rs", "fn main() {}\n");
  write_file(atlas / "site" / "index.html", "<p>Hello</p><script>parent.postMessage('the page ran', '*')</script>");
  sh_ok("git add -A && git commit -qm files", atlas);
  make_repository(beacon);
  write_file(beacon / "docs" / "guide.md",
             "# Beacon guide\n\n<script>window.__ran = true</script>\n\n[run](javascript:window.__ran=true)\n");
  sh_ok("git add -A && git commit -qm docs", beacon);
  const auto data = home / "com.morvik.ide";
  const auto project = [](const char* name, const std::filesystem::path& folder) {
    return nlohmann::json{{"name", name}, {"repositories", {{{"name", folder.filename()}, {"path", folder}}}}};
  };
  write_file(data / "projects.json",
             nlohmann::json{{"projects", {project("Atlas", atlas), project("Beacon", beacon)}}}.dump());
  const auto opened = bin / "opened";
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  put_program_first_on_path(env, bin.path(), "xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  WebDriver d(env, build_dir() / "e2e-files-edit-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  const std::string k_enter = "\uE007";
  const std::string k_ctrl = "\uE009";

  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-project-room]').length === 9"));
  ASSERT_TRUE(page.click("[data-project-room=code]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-tree] [data-rel=src]')"));

  // Typing finds across every project, ranked, without asking.
  page.run("document.querySelector('[data-testid=files-query]').focus()");
  d.type("guide");
  ASSERT_TRUE(
      page.eventually("const f = document.querySelector('[data-testid=files-found] button');"
                      "return !!f && f.textContent === 'Beacon · beacon · docs/guide.md'"));
  d.type("\uE015" + k_enter);  // down to the first hit, and open it
  ASSERT_TRUE(
      page.eventually("const m = document.querySelector('[data-testid=files-markdown] h1');"
                      "return !!m && m.textContent === 'Beacon guide'"));
  EXPECT_EQ(page.run("const m = document.querySelector('[data-testid=files-markdown]');"
                     "return !!m.querySelector('script') || [...m.querySelectorAll('a')].some((a) => "
                     "(a.getAttribute('href') ?? '').includes('javascript')) || !!window.__ran"),
            false);

  // A typed path leads to its file; the editor saves with Ctrl+S.
  page.run("document.querySelector('[data-testid=files-goto]').focus()");
  d.type("\"src/main.rs\" " + k_enter);
  ASSERT_TRUE(
      page.eventually("const v = document.querySelector('[data-testid=files-view]');"
                      "return !!v && v.dataset.kind === 'text' && v.textContent.includes('fn main()')"));
  ASSERT_TRUE(page.click("[data-testid=files-edit]"));
  ASSERT_TRUE(
      page.eventually("return document.activeElement === document.querySelector('[data-testid=files-editor]')"));
  page.run("document.querySelector('[data-testid=files-editor]').setSelectionRange(0, 0)");
  d.type("// kept" + k_enter);
  d.chord({k_ctrl, "s"});
  ASSERT_TRUE(
      page.eventually("const n = document.querySelector('[data-testid=files-note]');"
                      "return !!n && n.textContent === 'Saved src/main.rs.'"))
      << page.text_of("[data-testid=files-panel]");
  EXPECT_EQ(read_file(atlas / "src" / "main.rs"), "// kept\nfn main() {}\n");
  EXPECT_TRUE(
      page.eventually("return document.querySelector('[data-testid=files-view] pre').textContent"
                      ".startsWith('// kept')"));

  // Why it is so: the line just typed is not committed yet; the whole file came from its commit.
  const auto ask_why = [&](const std::string& line) {
    page.run("const e = document.querySelector('[data-testid=files-why-line]'); e.focus(); e.select();");
    d.type((line.empty() ? std::string("\uE003") : line) + k_enter);  // Backspace empties it
    return page.eventually(
        "const e = document.querySelector('[data-testid=files-why-said]');"
        "return !!e && e.dataset.line === " +
        nlohmann::json(line).dump());
  };
  ASSERT_TRUE(ask_why("1")) << page.text_of("[data-testid=files-view]");
  EXPECT_EQ(page.text_of("[data-testid=files-why-said]"),
            "This line is not committed yet: it is work in progress, so nothing has recorded it.");
  ASSERT_TRUE(ask_why("")) << page.text_of("[data-testid=files-view]");
  const std::string why = page.text_of("[data-testid=files-why-said]");
  EXPECT_EQ(why.rfind("src/main.rs came from \u201cfiles\u201d (", 0), 0u) << why;
  EXPECT_TRUE(why.ends_with(". No decision in the record is cited for it.")) << why;

  // The opener is told the file, then the folder that holds it.
  const auto opener_told = [&](std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + k_window_patience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string told = std::filesystem::exists(opened) ? read_file(opened) : "";
      if (static_cast<std::size_t>(std::count(told.begin(), told.end(), '\n')) >= lines) return told;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string("(not told)");
  };
  ASSERT_TRUE(page.click("[data-testid=files-open]"));
  EXPECT_EQ(opener_told(1), (atlas / "src" / "main.rs").string() + "\n");
  ASSERT_TRUE(page.click("[data-testid=files-reveal]"));
  EXPECT_EQ(opener_told(2), (atlas / "src" / "main.rs").string() + "\n" + (atlas / "src").string() + "\n");
  // An opener that finds no handler: the person reads why the file did not open.
  put_program_first_on_path(env, bin.path(), "xdg-open",
                            "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  ASSERT_TRUE(page.click("[data-testid=files-open]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-refusal]')"))
      << page.text_of("[data-testid=files-panel]");
  const std::string main_rs = (atlas / "src" / "main.rs").string();
  EXPECT_EQ(page.text_of("[data-testid=files-refusal]"),
            main_rs + " could not be opened (xdg-open: no method available for opening '" + main_rs + "')");

  // An HTML file opened as a live page: its script runs only once that is ticked.
  page.run("window.__told = []; addEventListener('message', (e) => window.__told.push(e.data));");
  page.run("document.querySelector('[data-testid=files-goto]').select()");
  d.type("site/index.html" + k_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-page-open]')"));
  page.run("document.querySelector('[data-testid=files-page-open]').focus()");
  d.type(k_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-page]')"))
      << page.text_of("[data-testid=files-panel]");
  const std::string src = page.run("return document.querySelector('[data-testid=files-page]').src").get<std::string>();
  EXPECT_TRUE(src.starts_with("morvik-preview://localhost/") && src.ends_with("/site/index.html")) << src;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(page.run("return window.__told"), nlohmann::json::array());
  page.run("document.querySelector('[data-testid=files-page-scripts]').focus()");
  d.type(" ");
  ASSERT_TRUE(page.eventually("return window.__told.includes('the page ran')"))
      << page.run("return document.querySelector('[data-testid=files-page]')?.src ?? null").dump();
}

// A file whose name holds a line break, opened from the Files room with an opener that writes
// 50 MB of errors before it fails: the person reads the refusal as written, the line break shown as
// its picture and the opener's last line as its reason.
TEST(FilesWindow, AnOpenerThatSaysMuchIsHeardByItsLastLineAndALineBreakInTheNameShows) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work, bin;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);
  write_file(repo / "notes\nnew.txt", "two lines of a name\n");
  write_one_project(home.path(), "Atlas", "atlas", repo);
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  // 27 bytes a line, about 50 MiB in all, then its verdict.
  put_program_first_on_path(env, bin.path(), "xdg-open",
                            "yes 'xdg-open: trying a handler' | head -n 1941715 >&2\n"
                            "echo 'xdg-open: no method available for this file' >&2\nexit 3\n");
  WebDriver d(env, build_dir() / "e2e-files-open-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);

  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-project-room]').length === 9"));
  ASSERT_TRUE(page.click("[data-project-room=code]"));
  const std::string the_file =
      "[...document.querySelectorAll('[data-testid=files-tree] [data-rel]')]"
      ".find((b) => b.dataset.rel === 'notes\\nnew.txt')";
  ASSERT_TRUE(page.eventually("return !!" + the_file)) << page.text_of("[data-testid=files-panel]");
  page.run(the_file + ".click()");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-open]')"))
      << page.text_of("[data-testid=files-panel]");
  ASSERT_TRUE(page.click("[data-testid=files-open]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-refusal]')"))
      << page.text_of("[data-testid=files-panel]");
  EXPECT_EQ(page.text_of("[data-testid=files-refusal]"),
            repo.string() + "/notes\u240Anew.txt could not be opened (xdg-open: no method available for this file)");
}

}  // namespace
}  // namespace morvik::testing
