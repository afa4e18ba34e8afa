#include "ide/design/token_commands.hpp"

#include <gtest/gtest.h>

#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_tokens = "{\"color\": {\"$type\": \"color\", \"brand\": {\"$value\": \"#0a7cff\"}}}\n";

struct TokenRig {
  TokenRig() {
    for (const char* name : {"app", "site", "docs"}) testing::make_repository(rig.dir / name);
    testing::write_file(rig.dir / "app/design/tokens.json", std::string(k_tokens));
    testing::sh_ok("git add -A && git commit -q -m tokens", rig.dir / "app");
  }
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
  ASSERT_EQ(view->copies.size(), 2u);
  EXPECT_EQ(view->copies[0].repository, "app");
  EXPECT_EQ(view->copies[1].repository, "site");
  EXPECT_EQ(view->copies[1].state, "missing");
  EXPECT_EQ(build_tokens_view(needs, "Nope").error(), "There is no project called \"Nope\".");
  EXPECT_EQ(change_token(needs, "Shop", "color.none", "#fff").error(), "There is no token called color.none.");
  EXPECT_TRUE(sessions_snapshot(t.rig.registry()).empty());

  // Written into each repository's design worktree, never its checkout; then every copy is in step.
  auto written = write_token_copies(needs, "Shop");
  ASSERT_TRUE(written) << written.error();
  for (const auto& copy : written->copies) EXPECT_EQ(copy.state, "in-step") << copy.repository;
  EXPECT_FALSE(std::filesystem::exists(t.rig.dir / "site/design/tokens.css"));
  EXPECT_EQ(sessions_snapshot(t.rig.registry()).size(), 2u);

  auto changed = change_token(needs, "Shop", "color.brand", "#112233");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->before, "#0a7cff");
  EXPECT_EQ(changed->after, "#112233");
  EXPECT_EQ(changed->written,
            (std::vector<std::string>{"app: design/tokens.json", "app: design/tokens.css", "site: design/tokens.css"}));
  EXPECT_EQ(testing::read_file(t.rig.dir / "app/design/tokens.json"), k_tokens);

  testing::write_file(t.rig.dir / "docs/design/tokens.json", "{}");
  auto two = t.needs({t.repository("app"), t.repository("site", {"app"}), t.repository("docs")});
  auto problem = build_tokens_view(two, "Shop");
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->problem,
            "app and docs each have a design/tokens.json; a project keeps its tokens in one place, and the others use "
            "that one.");
  EXPECT_EQ(write_token_copies(two, "Shop").error(), *problem->problem);
  auto none = t.needs({t.repository("site")});
  EXPECT_EQ(write_token_copies(none, "Shop").error(),
            "No repository in Shop provides tokens: none has a design/tokens.json.");
  EXPECT_EQ(change_token(none, "Shop", "a", "b").error(), "No repository in Shop provides tokens.");
}

}  // namespace
}  // namespace morvik::ide
