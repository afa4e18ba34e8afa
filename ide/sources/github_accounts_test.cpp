#include "ide/sources/github_accounts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ide/accounts/accounts_store.hpp"
#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

using projects_testing::Rig;
using testing::write_file;

std::optional<std::string> value_of(const AccountEnvChanges& env, std::string_view name) {
  auto it = std::find_if(env.set.begin(), env.set.end(), [&](const auto& e) { return e.first == name; });
  return it == env.set.end() ? std::nullopt : std::optional(it->second);
}

TEST(GithubAccounts, GitAndGhRunUnderThePersonsGithubAccounts) {
  Rig rig;
  write_file(rig.data / "accounts.json", R"({
    "accounts": [
      {"id": "gh-work", "vendor": "github", "label": "Work", "folder": "/accounts/gh-work", "who": "ana-at-work"},
      {"id": "claude", "vendor": "claude", "label": "as usual"},
      {"id": "github", "vendor": "github", "label": "as usual"}
    ],
    "everywhere": {}
  })");
  write_file(
      rig.data / "projects.json",
      R"({"projects": [{"name": "Shop", "repositories": [], "accounts": {"github": "gh-work"}}, {"name": "Lab"}]})");
  rig.reload();
  use_github_accounts(rig.ctx, read_accounts_file(rig.data / "accounts.json", rig.data / "accounts"));

  const std::vector<GitHubAccount> listed = rig.ctx.github_accounts();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "gh-work");
  EXPECT_EQ(listed[0].label, "GitHub \u00b7 Work");
  EXPECT_EQ(value_of(listed[0].env, "GH_CONFIG_DIR"), "/accounts/gh-work");
  EXPECT_EQ(value_of(listed[0].env, "GIT_CONFIG_VALUE_0"), "ana-at-work");
  EXPECT_EQ(listed[1].label, "GitHub \u00b7 as usual");
  EXPECT_EQ(value_of(listed[1].env, "GH_CONFIG_DIR"), std::nullopt);

  EXPECT_EQ(value_of(rig.ctx.github_account_env("Shop", std::nullopt), "GH_CONFIG_DIR"), "/accounts/gh-work");
  EXPECT_EQ(value_of(rig.ctx.github_account_env("Lab", std::nullopt), "GH_CONFIG_DIR"), std::nullopt);
  EXPECT_EQ(value_of(rig.ctx.github_account_env("Lab", "gh-work"), "GH_CONFIG_DIR"), "/accounts/gh-work");
  // An account of another vendor is passed over.
  EXPECT_EQ(value_of(rig.ctx.github_account_env("Shop", "claude"), "GH_CONFIG_DIR"), "/accounts/gh-work");
}

}  // namespace
}  // namespace morvik::ide
