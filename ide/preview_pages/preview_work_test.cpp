/*
 * Runs the preview work end to end: real terminal sessions start a fake `npm` found first on PATH,
 * and the assertions read what the registry then says of the preview. WorkRig joins the session
 * rig, the registry and the reach; its hooks go to start_preview, wait_for_preview blocks for the
 * outcome, and end_preview stops what was started. One test shows pages in a headless Chromium,
 * the other preview tests use a browser that has none. The fingerprint test needs only a git
 * repository in a temporary folder.
 */
#include "ide/preview_pages/preview_work.hpp"

#include <gtest/gtest.h>

#include "ide/cdp/debug_port.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/git/git.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/preview_pages/chromium_browser_test_support.hpp"
#include "ide/preview_pages/page_driving.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
using morvik::testing::write_file;

// An `npm` first on PATH: "run build" writes dist/index.html (or fails in a folder named broken),
// "run dev" serves the folder on a free loopback port and, once it listens, says where (or, in a
// folder named crash, writes seven lines and ends; in one named silent, says nothing).
constexpr std::string_view k_fake_npm = R"(#!/bin/sh
case "$1 $2" in
  "run build")
    case "$PWD" in *broken) echo "vite v5"; echo "error TS2304: Cannot find name 'x'."; echo; exit 2;; esac
    mkdir -p dist && printf '<title>Built</title>' > dist/index.html && echo "built in 0.1s" ;;
  "run dev")
    case "$PWD" in
      *crash) for i in 1 2 3 4 5 6 7; do echo "error line $i"; done; exit 1;;
      *silent) exec sleep 60;;
    esac
    exec python3 -c 'import http.server as h
s = h.ThreadingHTTPServer(("127.0.0.1", 0), h.SimpleHTTPRequestHandler)
print("  VITE ready  ->  Local:   http://127.0.0.1:%d/" % s.server_port, flush=True)
s.serve_forever()' ;;
esac
)";

// A browser without pages, for starts that never reach one.
class NoPages final : public PreviewBrowser {
 public:
  // Opening a host and making a page are refused, so a start that gets as far as its page fails
  // with one of these two sentences; the calls on an existing page simply succeed.
  std::expected<std::shared_ptr<cdp::CdpHost>, std::string> open_host(const std::string& label,
                                                                      cdp::CdpEvents) override {
    return std::unexpected("the preview page " + label + " is gone");
  }
  // FailuresMarkThePreviewWithTheirSentence compares this text word for word, as the reason a
  // finished build still ends as a failure.
  std::expected<void, std::string> make_page(const std::string&, const std::string&) override {
    return std::unexpected(std::string("no pages here"));
  }
  std::expected<void, std::string> place_page(const std::string&, const shell::PageRect&,
                                              const shell::PageRect&) override {
    return {};
  }
  std::expected<void, std::string> zoom_page(const std::string&, double) override { return {}; }
  std::expected<void, std::string> set_page_visible(const std::string&, bool) override { return {}; }
  std::expected<void, std::string> focus_main_window() override { return {}; }
  std::expected<void, std::string> close_page(const std::string&) override { return {}; }
  std::expected<void, std::string> navigate_page(const std::string&, const std::string&) override { return {}; }
};

// Wires a registry to the sessions of the base rig: starts reach them through `reach`, stops
// through the registry's stop hooks.
struct WorkRig : test::SessionRig {
  explicit WorkRig(std::shared_ptr<PreviewBrowser> browser) {
    write_file(bin / "npm", k_fake_npm);
    std::filesystem::permissions(bin / "npm", std::filesystem::perms::owner_all);
    registry->browser.set(std::move(browser));
    // Ending a preview stops the terminal of its server through this hook. Its result is dropped,
    // so a terminal that cannot be stopped does not show here.
    registry->stop_hooks.set(PreviewStopHooks{
        [terminals = context->terminals](const std::string& s) { (void)stop_session_terminal(*terminals, s); }, {}});
    // Holds the context weakly, so the work gets null once the rig's sessions are gone instead of
    // keeping them alive.
    reach.sessions = [weak = std::weak_ptr(context)]() -> std::shared_ptr<SessionsContext> { return weak.lock(); };
    reach.data_folder = dir / "data";
    // Captures the rig itself and reads slot_dir at each call, so a test can set or clear the slot
    // after the hooks were made. For the same reason a rig must not be copied or moved. Other
    // variables read as unset.
    reach.env = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "MORVIK_SLOT_DIR") return slot_dir;
      return std::nullopt;
    };
    // Shorter than the default polls of 400 ms and 300 ms, so the tests notice the end of a build
    // or an announced address sooner.
    reach.build_poll = 50ms;
    reach.watch_poll = 50ms;
  }
  // The body runs before the members and the base are destroyed, so the registry and the terminals
  // still exist while the remaining previews end. It walks a snapshot because end_preview takes
  // entries out of the registry.
  ~WorkRig() {
    for (const Preview& p : previews_snapshot(*registry)) (void)end_preview(*registry, p.id);
  }
  // Makes a project folder below the rig's own folder. An empty `package` writes no package.json,
  // which leaves a plain folder without scripts; a name such as "a/b" makes nested folders.
  std::filesystem::path app(const std::string& name, std::string_view package) {
    const auto folder = dir / name;
    std::filesystem::create_directories(folder);
    if (!package.empty()) write_file(folder / "package.json", package);
    return folder;
  }
  PreviewStartHooks hooks() { return preview_start_hooks(registry, reach, {}); }

  // Must stay declared before npm_path, whose initialiser reads its path. The script itself is
  // written later, in the constructor body.
  morvik::testing::TempDir bin;
  // The fake folder goes in front of the old PATH rather than replacing it, because the fake
  // script still needs sh, mkdir, sleep and python3.
  test::ScopedEnv npm_path{"PATH", bin.path().string() + ":" + std::getenv("PATH")};
  std::shared_ptr<PreviewRegistry> registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  PreviewWorkReach reach;
  std::optional<std::string> slot_dir;
};

// The script named in package.json decides the kind of start: `build` leads to a static build,
// `dev` to a development server.
constexpr std::string_view k_build = R"({"scripts":{"build":"vite build"}})";
constexpr std::string_view k_dev = R"({"scripts":{"dev":"vite"}})";

bool port_answers(const std::string& url) {
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  return cdp::debug_port_request(port, "GET", "/").has_value();
}

TEST(PreviewStartFixtures, ABuildADevelopmentServerAndAPlainIndexComeUpAndStopWithoutATrace) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  WorkRig rig(std::make_shared<cdp::testing::ChromiumBrowser>(*chromium.port()));
  const auto hooks = rig.hooks();

  // All three are started before the first is awaited, so their work overlaps in one registry.
  const auto built = start_preview(rig.registry, hooks, rig.app("shop", k_build).string(), std::nullopt);
  const auto dev = start_preview(rig.registry, hooks, rig.app("live", k_dev).string(), std::nullopt);
  const auto plain_folder = rig.app("plain", "");
  write_file(plain_folder / "index.html", "<title>Plain</title>");
  const auto plain = start_preview(rig.registry, hooks, plain_folder.string(), std::nullopt);
  ASSERT_TRUE(built && dev && plain);
  EXPECT_EQ(dev->mode, "live");
  // The server's session id is needed below to prove that its terminal and processes are gone.
  ASSERT_TRUE(dev->server);

  // The page title tells which content was served: the fake build's index.html, Python's own
  // directory listing (the folder "live" has no index.html), and the hand-written file.
  for (const auto& [id, title] :
       {std::pair{built->id, "Built"}, {dev->id, "Directory listing for /"}, {plain->id, "Plain"}}) {
    auto ready = wait_for_preview(*rig.registry, id);
    ASSERT_TRUE(ready) << id << ": " << ready.error();
    EXPECT_TRUE(ready->url->starts_with("http://127.0.0.1:")) << *ready->url;
    auto page = preview_page_handle(*rig.registry, id);
    ASSERT_TRUE(page);
    EXPECT_EQ(cdp::cdp_evaluate(*(*page)->connection, "document.title"), cdp::Json(title)) << id;
  }

  // The address is copied out first, because the preview can no longer be found once it has ended.
  const std::string dev_url = *find_preview_by_id(*rig.registry, dev->id)->url;
  ASSERT_TRUE(end_preview(*rig.registry, dev->id));
  EXPECT_FALSE(find_preview_by_id(*rig.registry, dev->id));
  EXPECT_TRUE(rig.ended(*dev->server));
  EXPECT_TRUE(session_process_ids(*rig.context->terminals, *dev->server).empty());
  // The port is polled rather than asked once, so a listener that takes a moment to disappear does
  // not fail the test.
  EXPECT_TRUE(test::eventually([&] { return !port_answers(dev_url); }));
}

// A preview is named and labelled by the last component of its path, whatever separators end it.
TEST(PreviewStartFixtures, APreviewIsNamedByItsPathsLastComponent) {
  // A browser without pages is enough, since the name and the label are already in the answer of
  // start_preview and nothing here waits for a page.
  WorkRig rig(std::make_shared<NoPages>());
  write_file(rig.app("a", "") / "index.html", "<title>A</title>");
  write_file(rig.app("a/b", "") / "index.html", "<title>B</title>");
  const std::string root = rig.dir.path().string();
  for (const auto& [path, name] : {std::pair{root + "/a/b/", "b"}, {root + "/a/b", "b"}, {root + "/a//", "a"}}) {
    SCOPED_TRACE(path);
    const auto started = start_preview(rig.registry, rig.hooks(), path, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->repository_name, name);
    EXPECT_EQ(started->label, name);
    // Two of the paths mean the same folder, so each preview is ended before the next pass starts
    // its own.
    ASSERT_TRUE(end_preview(*rig.registry, started->id));
  }
  // The root has no last component, so its name is empty.
  EXPECT_EQ(preview_repository_name("/"), "");
}

TEST(PreviewStartFixtures, FailuresMarkThePreviewWithTheirSentence) {
  WorkRig rig(std::make_shared<NoPages>());
  PreviewStartHooks hooks = rig.hooks();
  // Answers one string for both ways to fail: "refused: " in front when start_preview itself says
  // no, the bare sentence when the start was accepted and the preview failed later. It captures
  // `hooks` by reference, so hooks assigned further down are used by the next call.
  const auto failure = [&](const std::string& folder, std::string_view package) {
    auto started = start_preview(rig.registry, hooks, rig.app(folder, package).string(), std::nullopt);
    if (!started) return "refused: " + started.error();
    auto waited = wait_for_preview(*rig.registry, started->id);
    return waited ? std::string("ready") : waited.error();
  };

  // The fake build prints a blank line last and exits with 2; the sentence quotes the two lines
  // with text and not the blank one.
  EXPECT_EQ(failure("broken", k_build),
            "The build left no fresh index.html in dist/, build/, out:\nvite v5\nerror TS2304: Cannot find name 'x'.");
  EXPECT_EQ(failure("crash", k_dev),
            "The development server stopped before it announced its address:\n"
            "error line 2\nerror line 3\nerror line 4\nerror line 5\nerror line 6\nerror line 7");
  // Only the server that says nothing waits out a short limit: one that crashes must end first, however
  // long a loaded machine takes to start it.
  rig.reach.announce_limit = 1s;
  // The hooks took the reach by value, so a changed limit counts only in hooks made afterwards.
  hooks = rig.hooks();
  // The sentence is the same whatever the limit; here the wait is one second.
  EXPECT_EQ(failure("silent", k_dev), "The development server did not announce its address within two minutes.");
  // A built site that the page cannot show fails with the browser's sentence.
  EXPECT_EQ(failure("shop", k_build), "no pages here");

  // The slot counts as held while this folder exists, and the name in the sentence comes from the
  // `holder=` line of its file.
  std::filesystem::create_directories(rig.dir / "slot" / ".compile-slot");
  write_file(rig.dir / "slot" / ".compile-slot" / "holder", "holder=helper-7\n");
  rig.slot_dir = (rig.dir / "slot").string();
  EXPECT_EQ(failure("waiting", k_build),
            "Not built: helper-7 holds the compile slot, and a build would compete with it; it is built once the slot "
            "is free.");

  rig.slot_dir.reset();  // the slot is judged before npm is looked for
  test::ScopedEnv no_npm("PATH", "/nonexistent");
  // A missing npm refuses a development server at the start, while a build is accepted first and
  // fails when awaited, hence no prefix on the next line.
  EXPECT_EQ(failure("nonpm", k_dev), "refused: `npm` is not installed on this machine.");
  EXPECT_EQ(failure("nonpm-build", k_build), "`npm` is not installed on this machine.");
}

TEST(WorktreeFingerprint, SeesEveryChangeOfTheWorkAndNothingOutsideGit) {
  morvik::testing::TempDir dir;
  morvik::testing::isolate_git();
  // A folder outside any repository has no fingerprint.
  EXPECT_EQ(worktree_fingerprint(dir.path()), std::nullopt);
  const std::string head = morvik::testing::make_repository(dir.path());
  const auto clean = worktree_fingerprint(dir.path());
  ASSERT_TRUE(clean);
  // The commit comes first, then the status; in a clean tree the status is empty, which leaves the
  // two line ends side by side.
  EXPECT_TRUE(clean->starts_with(head + "\n\n"));
  // Asking again without a change must give the same text, or every comparison would report new
  // work.
  EXPECT_EQ(worktree_fingerprint(dir.path()), clean);
  write_file(dir / "README.md", "two\n");
  const auto edited = worktree_fingerprint(dir.path());
  // "two" and "six" have the same length and leave the same git status, so only the content of the
  // change can tell them apart.
  write_file(dir / "README.md", "six\n");  // the same lines changed again
  const auto edited_again = worktree_fingerprint(dir.path());
  write_file(dir / "new.txt", "x");
  const auto added = worktree_fingerprint(dir.path());
  // The file stays untracked and its status line stays the same; its size going from 1 to 2 bytes
  // is what must show.
  write_file(dir / "new.txt", "xy");
  EXPECT_NE(edited, clean);
  EXPECT_NE(edited_again, edited);
  EXPECT_NE(added, edited_again);
  EXPECT_NE(worktree_fingerprint(dir.path()), added);
}

}  // namespace
}  // namespace morvik::ide
