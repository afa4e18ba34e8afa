/*
 * Runs the token commands against real git repositories in a temporary folder, with real design
 * sessions and worktrees. The first test is one long story in which later steps rely on the
 * worktrees made by earlier ones, so its order matters. The second runs a table of failures, each
 * on a fresh rig, and checks both the sentence returned and what was left on disk. Throughout, the
 * checkouts are compared with the worktrees to show that edits land only in the latter.
 */
#include "ide/design/token_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// One token: the group color and the key brand give the name color.brand and the variable
// --color-brand.
constexpr std::string_view k_tokens = "{\"color\": {\"$type\": \"color\", \"brand\": {\"$value\": \"#0a7cff\"}}}\n";

// Three repositories, of which only app has tokens. They are committed because a design worktree
// is made from the last commit and would otherwise lack the file.
struct TokenRig {
  TokenRig() {
    for (const char* name : {"app", "site", "docs"}) testing::make_repository(rig.dir / name);
    testing::write_file(rig.dir / "app/design/tokens.json", std::string(k_tokens));
    testing::sh_ok("git add -A && git commit -q -m tokens", rig.dir / "app");
  }
  // Puts the given repositories into a project called Shop. A later call makes a new store but
  // keeps the same sessions context, so worktrees made earlier are still found.
  DesignNeeds needs(std::vector<Repository> repositories) {
    projects = std::make_shared<ProjectsStore>(rig.dir / "projects.json",
                                               std::vector<Project>{{"Shop", std::move(repositories), {}, {}, {}}});
    return DesignNeeds{rig.context, std::make_shared<PreviewRegistry>(rig.dir / "pictures"),
                       std::make_shared<PreviewStartHooks>(), projects};
  }
  Repository repository(std::string name, std::vector<std::string> uses = {}) {
    return Repository{(rig.dir / name).string(), name, std::move(uses), {}};
  }
  test::SessionRig rig;
  std::shared_ptr<ProjectsStore> projects;
};

TEST(TokenCommands, TheProviderItsUsersCopiesAndTheProblemOfTwoProviders) {
  TokenRig t;
  auto needs = t.needs({t.repository("app"), t.repository("site", {"app"}), t.repository("docs")});
  auto view = build_tokens_view(needs, "Shop");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->provider, "app");
  ASSERT_EQ(view->tokens.size(), 1u);
  EXPECT_EQ(view->tokens[0].var, "--color-brand");
  // The provider and its one user; docs does not name app in its uses and so has no copy.
  ASSERT_EQ(view->copies.size(), 2u);
  EXPECT_EQ(view->copies[0].repository, "app");
  EXPECT_EQ(view->copies[1].repository, "site");
  EXPECT_EQ(view->copies[1].state, "missing");
  EXPECT_EQ(build_tokens_view(needs, "Nope").error(), "There is no project called \"Nope\".");
  EXPECT_EQ(change_token(needs, "Shop", "color.none", "#fff").error(), "There is no token called color.none.");
  // Neither viewing nor a change refused for an unknown token has made a design session.
  EXPECT_TRUE(sessions_snapshot(t.rig.registry()).empty());

  // Written into each repository's design worktree, never its checkout; then every copy is in step.
  auto written = write_token_copies(needs, "Shop");
  ASSERT_TRUE(written) << written.error();
  for (const auto& copy : written->copies) EXPECT_EQ(copy.state, "in-step") << copy.repository;
  EXPECT_FALSE(std::filesystem::exists(t.rig.dir / "site/design/tokens.css"));
  // One session for app and one for site, the two repositories that had a copy to write.
  EXPECT_EQ(sessions_snapshot(t.rig.registry()).size(), 2u);

  auto changed = change_token(needs, "Shop", "color.brand", "#112233");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->before, "#0a7cff");
  EXPECT_EQ(changed->after, "#112233");
  // The provider's tokens file comes first, then the stylesheets in copy order, provider before
  // user.
  EXPECT_EQ(changed->written,
            (std::vector<std::string>{"app: design/tokens.json", "app: design/tokens.css", "site: design/tokens.css"}));
  // The checkout still holds the old value, as the edit went to app's worktree.
  EXPECT_EQ(testing::read_file(t.rig.dir / "app/design/tokens.json"), k_tokens);

  // With the design sessions ended and their worktrees kept, the tokens are still read there: the
  // checkout's older value is neither shown nor written back over the edit.
  t.rig.stop_sessions();
  auto after = build_tokens_view(needs, "Shop");
  ASSERT_TRUE(after) << after.error();
  ASSERT_EQ(after->tokens.size(), 1u);
  EXPECT_EQ(after->tokens[0].css, "#112233");
  for (const auto& copy : after->copies) EXPECT_EQ(copy.state, "in-step") << copy.repository;
  auto again = write_token_copies(needs, "Shop");
  ASSERT_TRUE(again) << again.error();
  // The first copy is the provider's, and its dir is the worktree because the session, though
  // stopped, is still kept.
  const auto app_worktree = std::filesystem::path(again->copies[0].dir);
  EXPECT_NE(testing::read_file(app_worktree / "design/tokens.css").find("--color-brand: #112233;"), std::string::npos);

  // The file's presence alone makes docs a second provider; its content is not parsed, since two
  // holders end the search first.
  testing::write_file(t.rig.dir / "docs/design/tokens.json", "{}");
  auto two = t.needs({t.repository("app"), t.repository("site", {"app"}), t.repository("docs")});
  auto problem = build_tokens_view(two, "Shop");
  // The view succeeds and carries the problem inside it, whereas the write below returns the same
  // sentence as its error.
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->problem,
            "app and docs each have a design/tokens.json; a project keeps its tokens in one place, and the others use "
            "that one.");
  EXPECT_EQ(write_token_copies(two, "Shop").error(), *problem->problem);
  // Site's worktree has a stylesheet from the earlier writes but no tokens file, so a project of
  // site alone has no provider.
  auto none = t.needs({t.repository("site")});
  EXPECT_EQ(write_token_copies(none, "Shop").error(),
            "No repository in Shop provides tokens: none has a design/tokens.json.");
  EXPECT_EQ(change_token(none, "Shop", "a", "b").error(), "No repository in Shop provides tokens.");
}

// A tokens file that cannot be read, and stylesheet copies that cannot be written (a folder standing
// where the file should be, or a file where its folder should be), each end the command with its
// sentence; what was written before the failure stays written.
TEST(TokenCommands, ReadAndWriteFailuresEndTheCommandWithTheirSentences) {
  // Chooses which command a case runs, and with it which follow-up checks apply.
  enum class Run { write_copies, change };
  struct Case {
    const char* what;
    const char* setup;  // run in the site checkout after app's tokens are committed
    const char* app_setup;
    Run run;
    // The sentence, given the design worktrees of app and site (empty when none was made).
    std::function<std::string(const std::string& app, const std::string& site)> sentence;
  };
  // The octal escape 377 is the byte 0xFF, which cannot occur in UTF-8. Removing the file with
  // --cached keeps it in the checkout but out of the commit, so the first look finds it and the
  // new worktree does not. The keep file is there because git does not record empty folders.
  const std::vector<Case> cases = {
      {"tokens file not UTF-8", "", "printf '{\"a\": \"\\377\"}' > design/tokens.json && git commit -qam bytes",
       Run::write_copies,
       [](const std::string&, const std::string&) {
         return std::string("app's design/tokens.json could not be read: stream did not contain valid UTF-8");
       }},
      {"tokens file not committed, so not in the design worktree", "",
       "git rm -q --cached design/tokens.json && git commit -qm untracked", Run::change,
       [](const std::string&, const std::string&) { return std::string("No repository in Shop provides tokens."); }},
      {"a folder where the stylesheet should be", "mkdir -p design/tokens.css && touch design/tokens.css/keep", "",
       Run::write_copies,
       [](const std::string&, const std::string& site) {
         return "could not write " + site + "/design/tokens.css (" +
                std::make_error_code(std::errc::is_a_directory).message() + ")";
       }},
      {"a file where the stylesheet's folder should be", "echo plain > design", "", Run::change,
       [](const std::string&, const std::string& site) {
         return "could not create " + site + "/design (" + std::make_error_code(std::errc::not_a_directory).message() +
                ")";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case, so no worktree or edit carries over to the next.
    TokenRig t;
    // The app commands commit for themselves, while the site commands have the add and commit
    // appended.
    if (*c.app_setup) testing::sh_ok(c.app_setup, t.rig.dir / "app");
    if (*c.setup) testing::sh_ok(std::string(c.setup) + " && git add -A && git commit -qm site", t.rig.dir / "site");
    auto needs = t.needs({t.repository("app"), t.repository("site", {"app"})});
    // The error is read directly because each case is built to fail.
    const std::string failed = c.run == Run::change ? change_token(needs, "Shop", "color.brand", "#112233").error()
                                                    : write_token_copies(needs, "Shop").error();
    // Gives an empty string when no live session exists, as when the tokens file could not be read
    // and the command ended before making one.
    auto worktree = [&](const char* name) {
      auto live = find_live_design_session(*t.rig.context, (t.rig.dir / name).string());
      return live ? live->cwd : std::string();
    };
    const std::string app = worktree("app");
    EXPECT_EQ(failed, c.sentence(app, worktree("site")));
    // Asked again, the command reads the design worktree it made, and answers as it did.
    if (c.run == Run::change) EXPECT_EQ(change_token(needs, "Shop", "color.brand", "#112233").error(), failed);
    if (c.run == Run::change && !std::string(c.setup).empty()) {
      // The provider's tokens file and stylesheet were written before the user's copy failed.
      EXPECT_NE(testing::read_file(std::filesystem::path(app) / "design/tokens.json").find("#112233"),
                std::string::npos);
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(app) / "design/tokens.css"));
    }
    // App's missing stylesheet was written before site's turn came, and the failure does not undo
    // it.
    if (c.run == Run::write_copies && !std::string(c.setup).empty()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(app) / "design/tokens.css"));
    }
    // Holds in each case, whatever failed: the new value does not reach app's checkout.
    EXPECT_EQ(testing::read_file(t.rig.dir / "app/design/tokens.json").find("#112233"), std::string::npos);
  }
}

}  // namespace
}  // namespace morvik::ide
