/*
 * Checks how a set of accounts turns into the environment an agent runs with, and how that set is
 * chosen for a place in the person's projects. The first tests hand accounts straight to
 * account_env_for. The resolution tests share table_accounts and table_projects, whose choices
 * disagree so that the winning step shows in the resulting ids. StoreFixture saves the same
 * accounts in a temporary folder for the tests that go through stores and sessions. The last test
 * changes the process environment and puts it back at its end.
 */
#include "ide/accounts/account_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "ide/accounts/accounts_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// An account without a folder, whose id is the vendor's word: the ids claude, codex and github
// expected below are these.
Account usual(Vendor v) { return {std::string(vendor_word(v)), v, "as usual", {}, {}, {}}; }
// An account with its own folder. The id doubles as its name, which is why the expected labels end
// in it.
Account with_folder(std::string id, Vendor v, std::string folder, std::optional<std::string> who = {}) {
  return {id, v, id, std::move(folder), std::move(who), {}};
}

// Keeps the order, so comparing ids also checks that the agent's own account comes before the
// GitHub one.
std::vector<std::string> ids(const std::vector<Account>& accounts) {
  std::vector<std::string> out;
  for (const Account& a : accounts) out.push_back(a.id);
  return out;
}

TEST(AccountEnv, AccountsWithFoldersSetHomesAndRemoveKeysInOrder) {
  const AccountEnv env = account_env_for({with_folder("claude-w", Vendor::claude, "/acc/claude-w"),
                                          with_folder("gh-w", Vendor::github, "/acc/gh-w", "ann")},
                                         "/home/ann");
  // Git takes extra settings from the environment as a count and numbered key and value pairs, so
  // one user name needs a count of 1 and index 0. It is set because the GitHub account has a who.
  EXPECT_EQ(env.set, (Pairs{{"CLAUDE_CONFIG_DIR", "/acc/claude-w"},
                            {"GH_CONFIG_DIR", "/acc/gh-w"},
                            {"GIT_CONFIG_COUNT", "1"},
                            {"GIT_CONFIG_KEY_0", "credential.https://github.com.username"},
                            {"GIT_CONFIG_VALUE_0", "ann"}}));
  EXPECT_EQ(env.unset, (Names{"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "GH_TOKEN",
                              "GITHUB_TOKEN"}));
  EXPECT_EQ(env.claude_projects, std::filesystem::path("/acc/claude-w/projects"));
  EXPECT_EQ(env.accounts, (std::vector<AccountRef>{{"claude-w", "Claude Code \u00B7 claude-w", Vendor::claude},
                                                   {"gh-w", "GitHub \u00B7 gh-w", Vendor::github}}));

  const AccountEnv codex = account_env_for({with_folder("cx", Vendor::codex, "/acc/cx")}, "/home/ann");
  EXPECT_EQ(codex.set, (Pairs{{"CODEX_HOME", "/acc/cx"}}));
  EXPECT_EQ(codex.unset, (Names{"OPENAI_API_KEY", "CODEX_API_KEY"}));
  EXPECT_FALSE(codex.claude_projects);
}

// Without a folder no home variable is set and no key variable is removed, so the person's own
// environment goes on deciding the sign-in.
TEST(AccountEnv, UsualAccountsChangeNothingButGitsUserName) {
  Account github = usual(Vendor::github);
  github.who = "octo";
  const AccountEnv env = account_env_for({usual(Vendor::claude), github}, "/home/ann");
  EXPECT_EQ(env.set, (Pairs{{"GIT_CONFIG_COUNT", "1"},
                            {"GIT_CONFIG_KEY_0", "credential.https://github.com.username"},
                            {"GIT_CONFIG_VALUE_0", "octo"}}));
  EXPECT_TRUE(env.unset.empty());
  EXPECT_EQ(env.claude_projects, std::filesystem::path("/home/ann/.claude/projects"));

  EXPECT_EQ(account_env_for({}, "/home/ann"), AccountEnv{});
  // A later Claude Code account decides where conversations are looked for.
  EXPECT_EQ(account_env_for({usual(Vendor::claude), with_folder("c2", Vendor::claude, "/c2")}, "/h").claude_projects,
            std::filesystem::path("/c2/projects"));
}

// The person's accounts and projects of the resolution table.
AccountsFile table_accounts() {
  AccountsFile file;
  file.accounts = {usual(Vendor::claude),
                   usual(Vendor::codex),
                   usual(Vendor::github),
                   with_folder("claude-work", Vendor::claude, "/acc/claude-work"),
                   with_folder("codex-work", Vendor::codex, "/acc/codex-work"),
                   with_folder("codex-home", Vendor::codex, "/acc/codex-home"),
                   with_folder("github-work", Vendor::github, "/acc/github-work", "ann-work"),
                   with_folder("github-home", Vendor::github, "/acc/github-home")};
  // The Claude choice names an account that is not in the list above, for the row about a removed
  // account. Codex has no choice here and falls through to its usual account.
  file.everywhere = {{Vendor::github, "github-work"}, {Vendor::claude, "claude-gone"}};
  return file;
}

std::vector<Project> table_projects() {
  Project shop{"Shop", {}, {{Vendor::codex, "codex-home"}, {Vendor::github, "github-home"}}, {}, {}};
  // The first repository's Claude choice names a Codex account, for the row in which such a choice
  // is passed over. The second repository leaves everything to the project.
  shop.repositories = {
      {"/src/shop-api", "shop-api", {}, {{Vendor::codex, "codex-work"}, {Vendor::claude, "codex-work"}}},
      {"/src/shop-web", "shop-web", {}, {}}};
  Project docs{"Docs", {{"/src/docs", "docs", {}, {}}}, {{Vendor::claude, "claude-work"}}, {}, {}};
  // A second project holding the same repository: a path alone finds the first.
  Project other{"Other", {{"/src/shop-api", "api", {}, {}}}, {{Vendor::codex, "codex-usual-never"}}, {}, {}};
  // Shop has to come before Other: both hold /src/shop-api, and the row with a path alone expects
  // Shop's choices.
  return {shop, docs, other};
}

// The order is asked for, repository, project, everywhere, usual; a choice naming a missing
// account or another vendor's is passed over. Claude in /src/shop-api: the repository names a
// Codex account, Shop names nothing for Claude, everywhere names the missing claude-gone, so the
// usual claude is used. GitHub is resolved separately and stops at Shop's github-home.
TEST(AccountEnv, ResolutionTable) {
  using Place = AccountPlace;
  // place holds the project, the repository path and the asked-for account, in that order.
  // expected lists the agent's account and then GitHub's; Gemini and the shell have GitHub's
  // alone.
  struct Case {
    std::string_view label;
    AgentKind kind;
    Place place;
    std::vector<std::string> expected;
  };
  const AccountsFile accounts = table_accounts();
  const std::vector<Project> projects = table_projects();
  for (const Case& c : std::initializer_list<Case>{
           {"repository beats project", AgentKind::codex, {"Shop", "/src/shop-api", {}}, {"codex-work", "github-home"}},
           {"path written another way",
            AgentKind::codex,
            {"Shop", "/src//shop-api/", {}},
            {"codex-work", "github-home"}},
           {"path alone finds its first project",
            AgentKind::codex,
            {{}, "/src/shop-api", {}},
            {"codex-work", "github-home"}},
           {"project without a repository choice",
            AgentKind::codex,
            {"Shop", "/src/shop-web", {}},
            {"codex-home", "github-home"}},
           {"asked-for account wins",
            AgentKind::codex,
            {"Shop", "/src/shop-api", "codex-home"},
            {"codex-home", "github-home"}},
           {"asked-for account of another vendor is not used",
            AgentKind::claude,
            {"Shop", "/src/shop-api", "codex-work"},
            {"claude", "github-home"}},
           {"asked-for GitHub account serves only GitHub",
            AgentKind::claude,
            {"Docs", {}, "github-home"},
            {"claude-work", "github-home"}},
           {"choice of another vendor's account is passed over",
            AgentKind::claude,
            {"Shop", "/src/shop-api", {}},
            {"claude", "github-home"}},
           {"choice of a removed account falls to the usual one", AgentKind::claude, {}, {"claude", "github-work"}},
           {"unknown project gives no repository either",
            AgentKind::codex,
            {"Nope", "/src/shop-api", {}},
            {"codex", "github-work"}},
           {"repository of another project is not this project's",
            AgentKind::codex,
            {"Docs", "/src/shop-api", {}},
            {"codex", "github-work"}},
           {"gemini runs under GitHub only", AgentKind::gemini, {"Shop", {}, {}}, {"github-home"}},
           {"shell in no project: everywhere", AgentKind::shell, {}, {"github-work"}},
           {"project names compare exactly", AgentKind::codex, {"shop", {}, {}}, {"codex", "github-work"}},
       }) {
    EXPECT_EQ(ids(resolve_agent_accounts(c.kind, c.place, accounts, projects)), c.expected) << c.label;
  }

  // After the repository's account is removed the project's choice applies.
  AccountsFile removed = accounts;
  // The repository still names codex-work, which no longer exists in this copy, so the choice
  // passes on to Shop's codex-home.
  std::erase_if(removed.accounts, [](const Account& a) { return a.id == "codex-work"; });
  EXPECT_EQ(ids(resolve_agent_accounts(AgentKind::codex, {"Shop", "/src/shop-api", {}}, removed, projects)),
            (std::vector<std::string>{"codex-home", "github-home"}));
  // With no usual account left (an unreadable store) the vendor is left out.
  EXPECT_EQ(ids(resolve_agent_accounts(AgentKind::claude, {}, AccountsFile{}, projects)), std::vector<std::string>{});
}

// dir has to be declared before store: members are built in that order, and the store's paths are
// made from dir.
struct StoreFixture {
  testing::TempDir dir;
  std::shared_ptr<AccountsStore> store = read_accounts_file(dir / "accounts.json", dir / "accounts");
  StoreFixture() {
    EXPECT_TRUE(store->change([](AccountsFile& f) -> std::expected<void, std::string> {
      f = table_accounts();
      return {};
    }));
  }
};

TEST(AccountEnv, StoreBackedResolutionUsesSnapshotsAndSurvivesAnUnavailableProjectList) {
  StoreFixture s;
  ProjectsStore projects(s.dir / "projects.json", table_projects());
  const AccountEnv env = agent_account_env(*s.store, &projects, AgentKind::codex, {"Shop", "/src/shop-api", {}});
  EXPECT_EQ(env.set.front(), (std::pair<std::string, std::string>{"CODEX_HOME", "/acc/codex-work"}));

  // A store holding an error resolves like no store and no place: Shop's choices are lost, but the
  // one for everywhere lives in the accounts store and still gives github-work.
  ProjectsStore broken(s.dir / "projects.json", std::unexpected("projects.json could not be read"));
  EXPECT_EQ(agent_account_env(*s.store, &broken, AgentKind::codex, {"Shop", "/src/shop-api", {}}).accounts,
            agent_account_env(*s.store, nullptr, AgentKind::codex, {}).accounts);
  EXPECT_EQ(agent_account_env(*s.store, &broken, AgentKind::codex, {}).accounts[1].id, "github-work");
}

TEST(AccountEnv, ARestartKeepsItsAccountsUntilTheyAreAllGone) {
  StoreFixture s;
  ProjectsStore projects(s.dir / "projects.json", table_projects());
  Session session;
  session.agent = AgentKind::codex;
  session.project = "Shop";
  session.repo_path = "/src/shop-web";
  // The choices would give codex-home for shop-web, so keeping codex-work shows that the record
  // wins. The second account exists nowhere and is dropped, without another GitHub account taking
  // its place.
  session.accounts = {{"codex-work", "Codex \u00B7 codex-work", Vendor::codex}, {"gone", "x", Vendor::github}};
  // The recorded accounts that still exist, whatever the choices say now.
  EXPECT_EQ(resolve_session_accounts(*s.store, &projects, session).accounts,
            (std::vector<AccountRef>{{"codex-work", "Codex \u00B7 codex-work", Vendor::codex}}));

  // None left: resolved again from the project and repository, as a new session would be.
  session.accounts = {{"gone", "x", Vendor::github}};
  EXPECT_EQ(resolve_session_accounts(*s.store, &projects, session),
            agent_account_env(*s.store, &projects, AgentKind::codex, {"Shop", "/src/shop-web", {}}));
  EXPECT_EQ(resolve_session_accounts(*s.store, &projects, session).accounts[0].id, "codex-home");

  // A project orchestrator sits in its own folder: its repository path is not looked at.
  session.project.reset();
  // The session still records only a missing account, so both checks below resolve afresh. At
  // project level the path is ignored and the usual codex is left; at repository level the path
  // alone finds Shop and its codex-work.
  session.repo_path = "/src/shop-api";
  session.role = SessionRole::orchestrator;
  session.level = OrchestratorLevel::project;
  EXPECT_EQ(resolve_session_accounts(*s.store, &projects, session).accounts[0].id, "codex");
  session.level = OrchestratorLevel::repository;
  EXPECT_EQ(resolve_session_accounts(*s.store, &projects, session).accounts[0].id, "codex-work");
}

TEST(AccountEnv, AgentHomesComeFromTheFirstHomeVariablesElseTheDefaults) {
  const AgentHomes defaults{"/home/ann/.claude", std::nullopt};
  EXPECT_EQ(agent_homes_from_env({}, defaults), defaults);
  AccountEnv env;
  // CODEX_HOME appears twice to show that the first entry counts, /c1 and not /c2.
  env.set = {{"CODEX_HOME", "/c1"}, {"CLAUDE_CONFIG_DIR", "/a1"}, {"CODEX_HOME", "/c2"}};
  EXPECT_EQ(agent_homes_from_env(env, defaults), (AgentHomes{"/a1", "/c1"}));
}

TEST(AccountEnv, DefaultHomesComeFromTheirVariablesElseTheHomeFolder) {
  // A null pointer stands for a variable that is not set, an empty string for one set to nothing.
  // The rows expect the same result from both: an empty Codex variable falls back to
  // /home/ann/.codex.
  struct Case {
    const char* home;
    const char* claude;
    const char* codex;
    AgentHomes expected;
  };
  const char* saved[3] = {std::getenv("HOME"), std::getenv("MORVIK_IDE_CLAUDE_HOME"),
                          std::getenv("MORVIK_IDE_CODEX_HOME")};
  // The texts are copied before the first change, since setenv and unsetenv may invalidate what
  // getenv returned. From then on saved only tells whether a variable was set, which an empty copy
  // cannot.
  const std::string copies[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  auto put = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
  for (const Case& c : std::initializer_list<Case>{
           {"/home/ann", nullptr, nullptr, {"/home/ann/.claude", "/home/ann/.codex"}},
           {"/home/ann", "/cc", "", {"/cc", "/home/ann/.codex"}},
           {nullptr, nullptr, "/cx", {std::nullopt, "/cx"}},
           {"", nullptr, nullptr, {}},
       }) {
    put("HOME", c.home);
    put("MORVIK_IDE_CLAUDE_HOME", c.claude);
    put("MORVIK_IDE_CODEX_HOME", c.codex);
    EXPECT_EQ(default_agent_homes(), c.expected) << (c.home ? c.home : "(no home)");
  }
  // The environment belongs to the whole process, so later tests would otherwise see the last
  // row's values. A failed EXPECT above does not leave the test, so these lines still run.
  put("HOME", saved[0] ? copies[0].c_str() : nullptr);
  put("MORVIK_IDE_CLAUDE_HOME", saved[1] ? copies[1].c_str() : nullptr);
  put("MORVIK_IDE_CODEX_HOME", saved[2] ? copies[2].c_str() : nullptr);
}

}  // namespace
}  // namespace morvik::ide
