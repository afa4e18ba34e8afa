// Landing agents' work through the program's own command surface, on real repositories with real
// worktrees, checks run by npm, and a bare origin.
#include "ide/landing/landing_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/landing_card.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/look/picture.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/sessions/session_registry.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
// Named, so the helpers below stay apart from those of other tests built in one unit with them.
namespace landing_run_test {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

std::string run_trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string quoted(const stdfs::path& p) { return "\"" + p.string() + "\""; }

// How many times `part` stands in `text`.
int times(std::string_view text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

void commit_in(const stdfs::path& folder, const std::string& path, const std::string& text) {
  write_file(folder / path, text);
  sh_ok("git add -A && git commit -qm change", folder);
}

// A project in a temporary folder: its repositories with bare origins, and agents' worktrees
// registered as ended agent sessions, started through the program's own start-up.
class Landing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override { start(); }
  void start() {
    ide_.reset();
    ide_ = test::start_headless_in(root_);
  }
  MainState& main() { return ide_->main(); }

  stdfs::path repository(const std::string& name, const std::string& package_json = "") {
    const stdfs::path repo = root_ / name;
    testing::make_repository(repo);
    write_file(repo / "a.txt", "one\ntwo\nthree\n");
    if (!package_json.empty()) write_file(repo / "package.json", package_json);
    sh_ok("git add -A && git commit -qm files", repo);
    const stdfs::path origin = root_ / (name + ".git");
    sh_ok("git init -q --bare -b main " + origin.string());
    sh_ok("git remote add origin " + origin.string() + " && git push -q origin main", repo);
    if (!project_made_) {
      call_ok("project_create", R"({"name":"Shop"})");
      project_made_ = true;
    }
    call_ok("repository_add", R"({"project":"Shop","path":)" + quoted(repo) + "}");
    return repo;
  }
  // A worktree of `repo` on its own branch, as an agent's session of the project.
  stdfs::path agent(const std::string& id, const stdfs::path& repo, bool live = false) {
    const stdfs::path worktree = root_ / "worktrees" / id;
    sh_ok("git worktree add -q -b morvik/" + id + " " + worktree.string(), repo);
    Session s;
    s.id = id;
    s.role = SessionRole::agent;
    s.project = "Shop";
    s.repo_path = repo.string();
    s.repo_name = repo.filename().string();
    s.label = "Helper " + id + " \u00b7 " + repo.filename().string();
    s.cwd = worktree.string();
    s.worktree = true;
    s.live = live;
    EXPECT_TRUE(register_session(*main().sessions, s).has_value());
    return worktree;
  }
  std::string call_ok(const std::string& name, const std::string& args) {
    auto answer = ide_->call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.text;
  }
  std::string events() {
    const stdfs::path file = root_ / "data" / "events.jsonl";
    return stdfs::exists(file) ? read_file(file) : std::string();
  }
  std::string head(const stdfs::path& repo) { return run_trimmed(sh_ok("git rev-parse HEAD", repo)); }

  TempDir dir_;
  stdfs::path root_ = dir_.path();  // where this landing's program and repositories live
  std::unique_ptr<HeadlessIde> ide_;
  bool project_made_ = false;
};

TEST_F(Landing, WorkLandsDependencyFirstIsPushedAndItsWorktreeAndBranchGo) {
  const stdfs::path shop = repository("shop");
  const stdfs::path lib = repository("lib");
  call_ok("repository_uses", R"({"project":"Shop","path":)" + quoted(shop) + R"(,"uses":["lib"]})");
  const stdfs::path shop_work = agent("s1", shop);
  const stdfs::path lib_work = agent("s2", lib);
  commit_in(shop_work, "shop.txt", "uses lib\n");
  write_file(lib_work / "lib.txt", "left uncommitted by the agent\n");
  // The person looks at the shop's work in a preview served from its worktree.
  main().previews->previews.lock_anyway()->push_back(
      Preview{.id = "p1", .repository_path = shop.string(), .dir = shop_work.string(), .session = "s1"});

  const std::string plan = call_ok("landing_plan", R"({"project":"Shop"})");
  EXPECT_LT(plan.find("\"session\":\"s2\""), plan.find("\"session\":\"s1\"")) << plan;

  const std::string landed = call_ok("landing_land", R"({"project":"Shop","sessions":["s1","s2"]})");
  auto results = json::read_text<std::vector<LandingResult>>(landed);
  ASSERT_TRUE(results.has_value()) << landed;
  ASSERT_EQ(results->size(), 2u) << landed;
  EXPECT_EQ((*results)[0].repository, "lib") << "what shop uses lands first";
  EXPECT_EQ((*results)[1].repository, "shop");
  for (const auto& [r, repo] : {std::pair{(*results)[0], lib}, std::pair{(*results)[1], shop}}) {
    SCOPED_TRACE(r.repository);
    EXPECT_EQ(r.problem, std::nullopt);
    ASSERT_TRUE(r.commit.has_value());
    EXPECT_EQ(r.check_output, "This repository declares no checks (land:check or brain:check).");
    EXPECT_EQ(r.pushed, "Pushed main to origin.");
    EXPECT_EQ(r.kept, std::nullopt);
    EXPECT_EQ(run_trimmed(sh_ok("git rev-parse main", root_ / (r.repository + ".git"))), head(repo));
    EXPECT_EQ(run_trimmed(sh_ok("git log -1 --format=%s", repo)),
              "Land " + r.branch + " (Helper " + r.session + ": " + r.repository + ")");
    EXPECT_EQ(run_trimmed(sh_ok("git branch --list " + r.branch, repo)), "") << "the branch is gone";
  }
  EXPECT_EQ(read_file(lib / "lib.txt"), "left uncommitted by the agent\n");
  EXPECT_NE(sh_ok("git log --format=%s", lib).find("Work from Helper s2: lib"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(shop_work));
  EXPECT_FALSE(stdfs::exists(lib_work));
  EXPECT_TRUE(previews_snapshot(*main().previews).empty()) << "the preview of the landed work is ended";
  const std::string log = events();
  EXPECT_NE(log.find("Helper s2 \u00b7 lib's work landed in lib as " + *(*results)[0].commit + "."), std::string::npos)
      << log;
  EXPECT_EQ((*results)[0].said, "Helper s2 \u00b7 lib's work landed in lib as " + *(*results)[0].commit + ".");
  EXPECT_NE(log.find("\"kind\":\"landed\""), std::string::npos);
  EXPECT_NE(read_file(root_ / "data" / "checkpoints.json").find("Before landing"), std::string::npos);
}

// Every way a landing stops before it merges: its sentence, a checkout left as it was, and nothing
// after the stop done (no merge, no push, the worktree and branch still there).
TEST_F(Landing, EachStopSaysWhyAndLeavesEverythingAsItWas) {
  const std::string check1 = R"({"scripts":{"land:check":"echo checked >> ../check-ran; exit 1"}})";
  const std::string check2 =
      R"({"scripts":{"land:check":"echo checked >> ../check-ran; echo to look at: the logo; exit 2"}})";
  struct Row {
    std::string name;
    std::string package_json;  // committed in the checkout before the agent starts
    bool live = false;
    bool pre_approved = false;
    std::function<void(const stdfs::path& repo, const stdfs::path& work)> set_up;
    std::string said;  // how the stop's summary begins: the history's sentence of it, naming the helper
    bool checks_ran = false;
    bool work = true;  // the agent committed something
  };
  const std::vector<Row> rows = {
      {"nothing to land",
       "",
       false,
       false,
       {},
       "Nothing landed: none of this card's work was waiting to land.",
       false,
       false},
      {"live session", "", true, false, {}, "Helper s1 \u00b7 shop is still running; stop it before its work lands."},
      {"proof run", "", false, false,
       [](const stdfs::path& repo, const stdfs::path&) {
         write_file(repo / "scripts/obligations/evidence/run-in-flight.json", "{}");
         sh_ok("git add -A && git commit -qm proof", repo);
       },
       "Helper s1 \u00b7 shop: shop's work did not land. A Morvik proof run is in flight"},
      {"proof run in another repository, which stops the checkpoint", "", false, false,
       [this](const stdfs::path&, const stdfs::path&) {
         const stdfs::path lib = repository("lib");
         write_file(lib / "scripts/obligations/evidence/run-in-flight.json", "{}");
         sh_ok("git add -A && git commit -qm proof", lib);
       },
       "Nothing landed: the checkpoint that makes a landing undoable could not be taken (lib cannot be checkpointed "
       "now. A Morvik proof run is in flight"},
      {"dirty checkout", "", false, false,
       [](const stdfs::path& repo, const stdfs::path&) { write_file(repo / "README.md", "mine\n"); },
       "Helper s1 \u00b7 shop's work did not land: Your checkout of shop has changes that are not committed "
       "(README.md); commit or put them aside first, so nothing of yours is mixed into the landing."},
      {"conflict", "", false, false,
       [](const stdfs::path& repo, const stdfs::path&) {
         write_file(repo / "a.txt", "one\ntwo mine\nthree\n");
         sh_ok("git commit -qam mine", repo);
       },
       "Helper s1 \u00b7 shop's work would conflict with your checkout in a.txt, so nothing was merged and your files "
       "are as they were. Ask it to rework its change on top of yours."},
      {"ignored file of the person's", "", false, false,
       [](const stdfs::path& repo, const stdfs::path& work) {
         write_file(repo / ".gitignore", ".env\n");
         sh_ok("git add .gitignore && git commit -qm ignore", repo);
         write_file(repo / ".env", "SECRET=mine\n");
         sh_ok("git merge -q main", work);
         write_file(work / ".env", "SECRET=agent\n");
         sh_ok("git add -f .env && git commit -qm env", work);
       },
       "Helper s1 \u00b7 shop's work brings .env, which your checkout keeps as ignored files of yours; merging it "
       "would write over them, so nothing was merged. Move them aside, or ask it to leave them out."},
      {"failing checks",
       check1,
       false,
       false,
       {},
       "Helper s1 \u00b7 shop: shop's checks (land:check) failed, so its work did not land.",
       true},
      {"checks with something to look at, pre-approved",
       check2,
       false,
       true,
       {},
       "Helper s1 \u00b7 shop's work did not land: shop's checks (land:check) passed with something to look at, so it "
       "waits for you: your pre-approval was for checks that pass.",
       true},
      {"checks removed by the work, pre-approved", check1, false, true,
       [](const stdfs::path&, const stdfs::path& work) { commit_in(work, "package.json", "{}"); },
       "Helper s1 \u00b7 shop's work did not land: shop's checks (land:check) are not the ones your checkout declares "
       "in its work, so it waits for you: your pre-approval was for the checks your checkout declares."},
      {"approved look without a server to show it", "", false, false,
       [](const stdfs::path&, const stdfs::path& work) { commit_in(work, "design/look/home.png", "png"); },
       "Helper s1 \u00b7 shop's work did not land: shop keeps approved pictures of its look but has no dev or start "
       "script to run it by."},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    root_ = dir_ / ("row-" + std::to_string(i));
    project_made_ = false;
    start();
    const stdfs::path repo = repository("shop", row.package_json);
    const stdfs::path work = agent("s1", repo, row.live);
    if (row.work) commit_in(work, "a.txt", "one\ntwo agent\nthree\n");
    if (row.set_up) row.set_up(repo, work);
    const std::string before_head = head(repo);
    const std::string before_status = sh_ok("git status --porcelain", repo);
    const std::string before_origin = run_trimmed(sh_ok("git rev-parse main", root_ / "shop.git"));

    auto outcome = run_landing(*main().landing, "Shop", {"s1"}, {.pre_approved = row.pre_approved});
    auto summary = landing_outcome_summary(outcome);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->starts_with(row.said)) << *summary;
    // How often the repository is named (not in a path) besides in the helper's label.
    const auto repository_named = [](const std::string& text) {
      return times(text, "shop") - times(text, "/shop") - times(text, "Helper s1 \u00b7 shop");
    };
    // The card tells whose work once, and where once.
    EXPECT_LE(times(*summary, "Helper s1 \u00b7 shop"), 1) << *summary;
    EXPECT_LE(repository_named(*summary), 1) << *summary;
    // The card's history names the session whose work it tells, when it tells one piece of work.
    EXPECT_EQ(landing_outcome_session(outcome),
              outcome && !outcome->empty() ? std::optional<std::string>("s1") : std::nullopt);
    EXPECT_EQ(head(repo), before_head) << "nothing merged";
    EXPECT_EQ(sh_ok("git status --porcelain", repo), before_status);
    EXPECT_EQ(run_trimmed(sh_ok("git rev-parse main", root_ / "shop.git")), before_origin) << "nothing pushed";
    EXPECT_TRUE(stdfs::exists(work));
    EXPECT_NE(run_trimmed(sh_ok("git branch --list morvik/s1", repo)), "");
    EXPECT_EQ(stdfs::exists(root_ / "worktrees" / "check-ran"), row.checks_ran);
    const std::string log = events();
    EXPECT_EQ(log.find("\"kind\":\"landed\""), std::string::npos);
    EXPECT_EQ(log.find("\"kind\":\"landing-stopped\"") != std::string::npos, outcome && !outcome->empty()) << log;
    EXPECT_EQ(log.find("\"kind\":\"checks\"") != std::string::npos, row.checks_ran) << log;
    // The history tells the stop once: whose work, where and why, with neither the helper, that its
    // work did not land nor the repository said twice; the result carries the same sentence.
    for (const Event& e : main().events->recent()) {
      if (e.kind != "landing-stopped") continue;
      EXPECT_EQ(times(e.summary, "Helper s1 \u00b7 shop"), 1) << e.summary;
      EXPECT_LE(times(e.summary, "did not land"), 1) << e.summary;
      EXPECT_LE(repository_named(e.summary), 1) << e.summary;
      EXPECT_NE(e.summary.find(outcome->back().problem.value_or("")), std::string::npos) << e.summary;
      EXPECT_EQ(outcome->back().said, e.summary);
    }
    // Work refused before anything changed leaves no checkpoint to go back to.
    EXPECT_EQ(log.find("Shop checkpointed: Before landing."), std::string::npos) << log;
  }
}

// The page of the look tests: a blue box on white.
constexpr std::string_view k_look_page =
    "<!doctype html><style>html,body{margin:0;background:#fff}"
    ".box{position:absolute;left:20px;top:30px;width:50px;height:40px;background:blue}</style><div class=box></div>";

// A server of that page for `npm run dev`, its address printed once node listens.
std::string look_server() {
  return "const http = require('http');\n"
         "const server = http.createServer((req, res) => {\n"
         "  res.setHeader('content-type', 'text/html');\n"
         "  res.end('" +
         std::string(k_look_page) +
         "');\n"
         "});\n"
         "server.listen(0, '127.0.0.1', () => console.log('  Local:   http://127.0.0.1:' + server.address().port + "
         "'/'));\n";
}

std::string white_picture(std::uint32_t width, std::uint32_t height) {
  Picture white;
  white.width = width;
  white.height = height;
  white.rgba.assign(std::size_t{width} * height * 4, 255);
  return encode_picture(white).value();
}

// However the Look room showed the page when its pictures were approved (a development server, a
// built site, or the folder's own index.html), the landing's look check shows it the same way: the
// work lands only when its look is as approved, and what the check ran or built is gone afterwards.
TEST_F(Landing, WorkKeepingApprovedPicturesLandsOnlyWhenItsLookIsAsApproved) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  struct Kind {
    const char* name;
    std::string package_json;
    std::function<void(const stdfs::path&)> files;
  };
  const std::vector<Kind> kinds = {
      {"served by npm run dev", R"({"scripts":{"dev":"node server.js"}})",
       [](const stdfs::path& repo) { write_file(repo / "server.js", look_server()); }},
      {"built by npm run build", R"({"scripts":{"build":"node build.js"}})",
       [](const stdfs::path& repo) {
         write_file(repo / "page.html", k_look_page);
         write_file(repo / "build.js",
                    "const fs = require('fs');\nfs.mkdirSync('dist', {recursive: true});\n"
                    "fs.copyFileSync('page.html', 'dist/index.html');\n");
         write_file(repo / ".gitignore", "dist/\n");
       }},
      {"a plain index.html", "", [](const stdfs::path& repo) { write_file(repo / "index.html", k_look_page); }},
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Kind& kind = kinds[i];
    SCOPED_TRACE(kind.name);
    root_ = dir_ / ("kind-" + std::to_string(i));
    project_made_ = false;
    start();
    const stdfs::path repo = repository("shop", kind.package_json);
    kind.files(repo);
    write_file(repo / "design/look.json", R"({"sizes": [["narrow", 300, 200]]})");
    sh_ok("git add -A && git commit -qm site", repo);
    const stdfs::path work = agent("s1", repo);
    // The work approves a white page, so the box differs: exactly its pixels.
    commit_in(work, "design/look/home@narrow.png", white_picture(300, 200));
    const std::string before = head(repo);
    const auto servers_running = [&] {
      for (const Session& s : sessions_snapshot(*main().sessions))
        if (s.label == "Look check \u00b7 shop" && s.live) return true;
      return false;
    };

    auto stopped = run_landing(*main().landing, "Shop", {"s1"}, {});
    ASSERT_TRUE(stopped) << stopped.error();
    ASSERT_EQ(stopped->size(), 1u);
    // Said once: what the look check found goes in brackets, not after the same words again.
    EXPECT_EQ(stopped->front().problem,
              "shop's look is not as approved (narrow: 2000 pixels differ), so its work did not land.");
    EXPECT_EQ(head(repo), before);
    EXPECT_FALSE(servers_running()) << "the development server or the build was stopped";
    EXPECT_TRUE(stdfs::is_empty(main().data_folder / "look-browser")) << "the browser's profile went";
    EXPECT_EQ(sh_ok("git status --porcelain --ignored", work), "") << "nothing the check made stays";

    // Approving the fresh picture the check took lets the work land.
    stdfs::path fresh;
    for (const auto& run : stdfs::directory_iterator(main().data_folder / "look" / "shop"))
      fresh = run.path() / "home@narrow.png";
    ASSERT_TRUE(stdfs::exists(fresh));
    commit_in(work, "design/look/home@narrow.png", read_file(fresh));
    auto landed = run_landing(*main().landing, "Shop", {"s1"}, {});
    ASSERT_TRUE(landed) << landed.error();
    ASSERT_EQ(landed->size(), 1u);
    EXPECT_EQ(landed->front().problem, std::nullopt);
    EXPECT_EQ(landed->front().look, "shop looks exactly as approved at every size (narrow).");
    EXPECT_NE(head(repo), before);
    EXPECT_FALSE(servers_running());
    EXPECT_FALSE(stdfs::exists(work)) << "its worktree went once it landed";
  }
}

TEST_F(Landing, ThePersonsFilesGoAsideForTheLandingAndComeBack) {
  const stdfs::path repo = repository("shop");
  write_file(repo / "gone.txt", "bye\n");
  write_file(repo / "staged.txt", "s\n");
  sh_ok("git add -A && git commit -qm more && git push -q origin main", repo);
  const stdfs::path work = agent("s1", repo);
  commit_in(work, "agent.txt", "agent\n");
  write_file(repo / "staged.txt", "s mine\n");
  sh_ok("git add staged.txt", repo);
  write_file(repo / "a.txt", "one\ntwo mine\nthree\n");
  write_file(repo / "notes.txt", "mine\n");
  stdfs::remove(repo / "gone.txt");
  const std::string before = sh_ok("git status --porcelain --untracked-files=all", repo);

  const std::string landed = call_ok("landing_land", R"({"project":"Shop","sessions":["s1"],"aside":true})");
  auto results = json::read_text<std::vector<LandingResult>>(landed);
  ASSERT_TRUE(results.has_value() && results->size() == 1) << landed;
  EXPECT_TRUE((*results)[0].commit.has_value()) << landed;
  EXPECT_EQ((*results)[0].aside, "Your files are back as they were.");
  EXPECT_EQ(sh_ok("git status --porcelain --untracked-files=all", repo), before);
  EXPECT_EQ(read_file(repo / "agent.txt"), "agent\n");
  EXPECT_EQ(run_trimmed(sh_ok("git stash list", repo)), "");
}

TEST_F(Landing, FilesThatClashWithTheLandedWorkHoldBothVersionsAndTheStashIsKept) {
  const stdfs::path repo = repository("shop");
  const stdfs::path work = agent("s1", repo);
  commit_in(work, "a.txt", "one\ntwo agent\nthree\n");
  write_file(repo / "a.txt", "one\ntwo mine\nthree\n");

  auto outcome = run_landing(*main().landing, "Shop", {"s1"}, {.aside = true});
  ASSERT_TRUE(outcome.has_value() && outcome->size() == 1);
  const LandingResult& r = (*outcome)[0];
  EXPECT_TRUE(r.commit.has_value()) << r.problem.value_or("");
  ASSERT_TRUE(r.aside.has_value());
  EXPECT_TRUE(r.aside->starts_with("Your files could not all go back cleanly: a.txt changed where the landed work did"))
      << *r.aside;
  EXPECT_NE(read_file(repo / "a.txt").find("<<<<<<<"), std::string::npos);
  EXPECT_NE(sh_ok("git stash list", repo).find("morvik: set aside to land s1 ("), std::string::npos);
}

TEST_F(Landing, TheLandingCheckNamesWhatOfThePersonsStandsInTheWayAndChangesNothing) {
  const stdfs::path repo = repository("shop");
  write_file(repo / ".gitignore", ".env\n");
  sh_ok("git add -A && git commit -qm ignore && git push -q origin main", repo);
  commit_in(agent("s1", repo), "one.txt", "1\n");
  commit_in(agent("s2", repo), "two.txt", "2\n");
  for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt", "README.md"}) write_file(repo / f, "mine\n");
  const std::string args = R"({"project":"Shop","sessions":["s1","s2"]})";

  auto records = json::read_text<std::optional<std::vector<LandingResult>>>(call_ok("landing_check", args));
  ASSERT_TRUE(records.has_value() && records->has_value());
  ASSERT_EQ((*records)->size(), 1u) << "one checkout, looked at once";
  EXPECT_EQ((**records)[0].their_files.size(), 5u);
  EXPECT_EQ((**records)[0].problem,
            "Your checkout of shop has changes that are not committed (README.md, a.txt, b.txt); commit or put them "
            "aside first, so nothing of yours is mixed into the landing.");
  EXPECT_EQ(call_ok("landing_check", R"({"project":"Shop","sessions":["s1","s2"],"aside":true})"), "null");
  // Asking is not trying: the history holds no landing.
  EXPECT_EQ(events().find("landing-stopped"), std::string::npos) << events();

  // An ignored file the work would write over stops it even when the person's files go aside.
  write_file(repo / ".env", "SECRET=mine\n");
  write_file(root_ / "worktrees" / "s2" / ".env", "SECRET=agent\n");
  sh_ok("git add -f .env && git commit -qm env", root_ / "worktrees" / "s2");
  auto ignored = json::read_text<std::optional<std::vector<LandingResult>>>(
      call_ok("landing_check", R"({"project":"Shop","sessions":["s1","s2"],"aside":true})"));
  ASSERT_TRUE(ignored.has_value() && ignored->has_value() && (*ignored)->size() == 1u);
  EXPECT_EQ((**ignored)[0].session, "s2");
  EXPECT_EQ((**ignored)[0].their_files, std::vector<std::string>{".env"});
  EXPECT_EQ(read_file(repo / ".env"), "SECRET=mine\n");
  EXPECT_EQ(run_trimmed(sh_ok("git stash list", repo)), "");
}

TEST_F(Landing, ACardLandsOnlyTheWorkItCoversAndOnThePersonsWordBeforeTheyWent) {
  const stdfs::path repo = repository("shop", R"({"scripts":{"land:check":"echo to look at: the logo; exit 2"}})");
  commit_in(agent("s1", repo), "one.txt", "1\n");
  commit_in(agent("s2", repo), "two.txt", "2\n");
  auto raise = [&](std::vector<std::string> sessions) {
    Stored card = new_inbox_card(*main().inbox, Session{.id = "", .label = "Helper"}, "landing", "Land my work?",
                                 std::nullopt, std::nullopt, 1);
    card.about = "Shop";
    card.landing = LandingScope{std::move(sessions), std::nullopt};
    auto pushed = push_inbox_card(*main().inbox, std::move(card));
    EXPECT_TRUE(pushed.has_value());
    return pushed->id;
  };
  const std::string first = raise({"s1"});
  const std::string plan = call_ok("landing_card_plan", R"({"project":"Shop","item":")" + first + R"("})");
  EXPECT_NE(plan.find("\"s1\""), std::string::npos);
  EXPECT_EQ(plan.find("\"s2\""), std::string::npos) << plan;
  auto refused = ide_->call("landing_land", R"({"project":"Shop","sessions":["s1","s2"],"item":")" + first + R"("})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Nothing landed: s2's work is not what this landing asked for.");
  EXPECT_EQ(find_inbox_card(*main().inbox, first)->landing_problem,
            "Nothing landed: s2's work is not what this landing asked for.");

  // On the person's earlier word, checks with something to look at wait for them.
  land_on_pre_approval(*main().landing, first, "land it when it passes");
  auto waiting = find_inbox_card(*main().inbox, first);
  EXPECT_FALSE(waiting->answer.has_value());
  EXPECT_EQ(waiting->landing_problem,
            "Helper s1 \u00b7 shop's work did not land: shop's checks (land:check) passed with something to look at, "
            "so it waits for you: your pre-approval was for checks that pass.");
  // The history's line of it is about the helper whose work waits, so the window can name it apart.
  const std::vector<Event> recent = main().events->recent();
  const auto acted = std::ranges::find_if(
      recent, [](const Event& e) { return e.kind == "acted" && e.summary.starts_with("Done on the person's word"); });
  ASSERT_NE(acted, recent.end()) << events();
  EXPECT_EQ(acted->summary,
            "Done on the person's word before they went (\"land it when it passes\"): Not landed on your "
            "pre-approval: " +
                *waiting->landing_problem);
  EXPECT_EQ(acted->session, "s1");

  // Checks that pass land it, and the card is answered.
  write_file(repo / "package.json", R"({"scripts":{"land:check":"echo fine"}})");
  sh_ok("git commit -qam fine && git push -q origin main", repo);
  sh_ok("git merge -q main", root_ / "worktrees" / "s1");
  land_on_pre_approval(*main().landing, first, "go ahead");
  auto answered = find_inbox_card(*main().inbox, first);
  ASSERT_TRUE(answered->answer.has_value());
  EXPECT_EQ(*answered->answer, "Landed on your word before you went (\"go ahead\"): shop: added as " +
                                   run_trimmed(sh_ok("git rev-parse --short HEAD", repo)) + ". Pushed main to origin.");
  EXPECT_TRUE(stdfs::exists(root_ / "worktrees" / "s2")) << "work the card does not cover stays";
}

// A landing whose run stops unexpectedly still says so on its card, in the command's own words.
TEST_F(Landing, ALandingThatStopsUnexpectedlyIsToldOnItsCard) {
  commit_in(agent("s1", repository("shop")), "one.txt", "1\n");
  Stored card = new_inbox_card(*main().inbox, Session{.id = "", .label = "Helper"}, "landing", "Land my work?",
                               std::nullopt, std::nullopt, 1);
  card.about = "Shop";
  const std::string id = push_inbox_card(*main().inbox, std::move(card))->id;
  main().landing->same_lines_as_person = [](std::string_view, std::string_view) -> std::vector<std::string> {
    throw std::runtime_error("the set-aside record went away");
  };
  auto answer = ide_->call("landing_land", R"({"project":"Shop","sessions":["s1"],"item":")" + id + R"("})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "the landing stopped unexpectedly: the set-aside record went away");
  EXPECT_EQ(find_inbox_card(*main().inbox, id)->landing_problem, answer.text);
}

// Run only as the child of the tests below: the program lands the ended session MORVIK_LANDING_SESSION
// ("s1" when unset) of the shop in MORVIK_LANDING_ROOT with the person's files aside, after making the
// file "landing" there.
TEST_F(Landing, DISABLED_LandsUntilKilled) {
  const char* root = std::getenv("MORVIK_LANDING_ROOT");
  if (!root) GTEST_SKIP();
  const char* named = std::getenv("MORVIK_LANDING_SESSION");
  const std::string id = named ? named : "s1";
  root_ = root;
  start();
  const stdfs::path repo = root_ / "shop";
  Session s;
  s.id = id;
  s.project = "Shop";
  s.repo_path = repo.string();
  s.label = "Helper " + id;
  s.cwd = (root_ / "worktrees" / id).string();
  s.worktree = true;
  s.live = false;
  ASSERT_TRUE(register_session(*main().sessions, s).has_value());
  write_file(root_ / "landing", "");
  (void)ide_->call("landing_land", R"({"project":"Shop","sessions":[")" + id + R"("],"aside":true})");
}

TEST_F(Landing, AProgramKilledMidLandingGivesThePersonsFilesBackWhenItStartsAgain) {
  const stdfs::path repo =
      repository("shop", R"({"scripts":{"land:check":"echo $$ > ../../checking; exec sleep 30"}})");
  sh_ok("git worktree add -q -b morvik/s1 " + (root_ / "worktrees" / "s1").string(), repo);
  commit_in(root_ / "worktrees" / "s1", "agent.txt", "agent\n");
  write_file(repo / "a.txt", "one\ntwo mine\nthree\n");
  write_file(repo / "notes.txt", "mine\n");
  const std::string before = sh_ok("git status --porcelain --untracked-files=all", repo);
  ide_.reset();  // the child runs the program on this folder

  const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
  const std::string pid =
      run_trimmed(sh_ok("MORVIK_LANDING_ROOT='" + root_.string() + "' '" + self.string() +
                        "' --gtest_also_run_disabled_tests "
                        "--gtest_filter=Landing.DISABLED_LandsUntilKilled >/dev/null 2>&1 & echo $!"));
  // The check's shell makes the file before it writes its id there, and then becomes the sleep.
  const auto check_id = [&] {
    std::error_code ec;
    if (!stdfs::exists(root_ / "checking", ec)) return std::string();
    const std::string line = read_file(root_ / "checking");
    return line.ends_with('\n') ? run_trimmed(line) : std::string();
  };
  for (int i = 0; i < 1200 && check_id().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string check = check_id();
  if (check.empty()) {
    (void)testing::sh("kill -KILL " + pid);  // the program would wait for the check until killed
    FAIL() << "the check never started";
  }
  EXPECT_EQ(sh_ok("git status --porcelain --untracked-files=all", repo), "") << "the files are aside";
  sh_ok("kill -KILL " + pid + "; while kill -0 " + pid + " 2>/dev/null; do sleep 0.05; done");
  (void)testing::sh("kill -KILL " + check);  // the check the killed program left running

  start();  // the program's next start
  EXPECT_EQ(sh_ok("git status --porcelain --untracked-files=all", repo), before);
  EXPECT_EQ(read_file(repo / "notes.txt"), "mine\n");
  EXPECT_EQ(run_trimmed(sh_ok("git stash list", repo)), "");
}

// The program killed with its gits at random moments of a landing with the person's files aside (a
// staged, an unstaged, a newly staged, an untracked and a deleted file), pushed to an origin the
// branch does not follow, and started again at once: each time the person's files are back byte for
// byte with their staging, the work has landed whole or not at all, and no stash, note, card, git
// lock or merge state is left. The first landing runs to its end to time one; the kills fall over it.
TEST_F(Landing, KilledWithItsGitsAtAnyMomentAndStartedAgainAtOnceNothingIsLeftHalfDone) {
  const stdfs::path repo = repository("shop");
  write_file(repo / "gone.txt", "bye\n");
  write_file(repo / "staged.txt", "s\n");
  sh_ok("git add -A && git commit -qm more && git push -q origin main", repo);
  ide_.reset();
  const auto person_edits = [&] {
    write_file(repo / "staged.txt", "s mine\n");
    write_file(repo / "new.txt", "new of mine\n");
    sh_ok("git add staged.txt new.txt", repo);
    write_file(repo / "a.txt", "one\ntwo mine\nthree\n");
    write_file(repo / "notes.txt", "my notes\n");
    stdfs::remove(repo / "gone.txt");
  };
  const auto work = [&] {
    return sh_ok("git status --porcelain --untracked-files=all", repo) +
           testing::sh("cat a.txt staged.txt new.txt notes.txt gone.txt 2>&1", repo).output;
  };
  const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
  std::mt19937 random(107);
  constexpr int k_kills = 40;
  std::chrono::milliseconds span{0};
  int before_merge = 0, after_merge = 0;
  for (int run = 0; run <= k_kills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string id = "k" + std::to_string(run);
    const stdfs::path worktree = root_ / "worktrees" / id;
    sh_ok("git worktree add -q -b morvik/" + id + " " + worktree.string(), repo);
    commit_in(worktree, id + ".txt", "agent " + id + "\n");
    const std::string from = head(repo), tip = head(worktree);
    person_edits();
    const std::string before = work();

    auto child = platform::spawn(
        {.program = self.string(),
         .args = {"--gtest_also_run_disabled_tests", "--gtest_filter=Landing.DISABLED_LandsUntilKilled"},
         .env_set = {{"MORVIK_LANDING_ROOT", root_.string()}, {"MORVIK_LANDING_SESSION", id}},
         .out = platform::Stdio::null(),
         .err = platform::Stdio::null(),
         .grouping = platform::Grouping::new_process_group});
    ASSERT_TRUE(child.has_value());
    for (int i = 0; i < 1200 && !stdfs::exists(root_ / "landing"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(stdfs::exists(root_ / "landing"));
    const auto began = std::chrono::steady_clock::now();
    if (run == 0) {
      ASSERT_EQ(child->wait(), 0);
      span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % (span.count() * 13 / 10 + 1)));
      (void)child->signal_group(SIGKILL);
      ASSERT_TRUE(child->wait().has_value());
    }
    stdfs::remove(root_ / "landing");
    start();  // at once

    const bool landed = head(repo) != from;
    (landed ? after_merge : before_merge) += run > 0 ? 1 : 0;
    if (landed) {
      EXPECT_EQ(run_trimmed(sh_ok("git log -1 --format=%P", repo)), from + " " + tip);
      EXPECT_EQ(read_file(repo / (id + ".txt")), "agent " + id + "\n");
    }
    EXPECT_EQ(work(), before);
    EXPECT_EQ(run_trimmed(sh_ok("git stash list", repo)), "");
    // (A kill while the checkpoint before the landing is taken may leave the lock of that checkpoint's
    // own ref, which no git command of the person's takes.)
    EXPECT_EQ(sh_ok("find .git -path .git/refs/morvik -prune -o \\( -name '*.lock' -o -name 'MERGE_*' -o -name "
                    "'index.stash.*' \\) -print",
                    repo),
              "");
    const stdfs::path notes = root_ / "data" / "landing-aside";
    EXPECT_TRUE(!stdfs::exists(notes) || stdfs::is_empty(notes));
    EXPECT_EQ(call_ok("inbox_list", "{}").find("was cut short"), std::string::npos);
    // git works there for the person again.
    sh_ok("git add -A && git stash push -q -m later && git stash drop -q", repo);

    ide_.reset();
    (void)testing::sh("git worktree remove --force " + worktree.string() + "; git branch -D -q morvik/" + id, repo);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(before_merge, 0) << "no kill fell before the merge";
  EXPECT_GT(after_merge, 0) << "no kill fell after the merge";
  std::printf("one landing took %lld ms; %d kills fell before its merge landed, %d after\n",
              static_cast<long long>(span.count()), before_merge, after_merge);
}

}  // namespace
}  // namespace landing_run_test
}  // namespace morvik::ide
