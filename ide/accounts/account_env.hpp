#pragma once
// Which accounts an agent runs under, and the environment that puts its programs under them: the
// vendor's home variable pointed at the account's folder, the vendor's key variables removed so a
// key in the person's environment cannot take the account's place, and git's GitHub user name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/accounts/account.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

class AccountsStore;
class ProjectsStore;

// The environment of a session's accounts. Empty: no account, the child inherits unchanged.
// Whoever starts the child removes `unset` before setting `set`.
struct AccountEnv {
  std::vector<AccountRef> accounts;                      // in resolution order
  std::vector<std::pair<std::string, std::string>> set;  // in this order
  std::vector<std::string> unset;
  // The `projects` folder of the Claude Code home in use; only with a Claude Code account.
  std::optional<std::filesystem::path> claude_projects;

  bool operator==(const AccountEnv&) const = default;
};

// The home folders of Claude Code and Codex for one session.
struct AgentHomes {
  std::optional<std::filesystem::path> claude;
  std::optional<std::filesystem::path> codex;

  bool operator==(const AgentHomes&) const = default;
};

// The environment for exactly `accounts`, in their order. An account with a folder sets its
// vendor's home variable and removes the vendor's key variables; a usual account changes neither.
// A GitHub account with a `who` sets GIT_CONFIG_COUNT, GIT_CONFIG_KEY_0 and GIT_CONFIG_VALUE_0 so
// git uses that user name for GitHub. `home` is where a usual Claude Code account keeps `.claude`.
AccountEnv account_env_for(const std::vector<Account>& accounts, const std::filesystem::path& home);
// The same with the person's home folder (HOME, else the current folder ".").
AccountEnv account_env_for(const std::vector<Account>& accounts);

// The vendors an agent of `kind` runs under: Claude Code or Codex first for their agents, then
// GitHub; GitHub alone for the others.
std::vector<Vendor> vendors_of_agent(AgentKind kind);

// Where a session sits, for resolving its accounts.
struct AccountPlace {
  std::optional<std::string> project;     // a project's exact name
  std::optional<std::string> repository;  // a repository path
  std::optional<std::string> account;     // an account the caller asked for by id
};

// The accounts an agent of `kind` runs under in `place`, one per vendor, chosen by the first rule
// that names an existing account of that vendor: the asked-for account, the repository's choice,
// the project's choice, the everywhere choice, the vendor's first usual account. A project name
// that matches nothing gives no project and no repository; a repository path alone finds the first
// project holding it. A vendor for which no account exists at all is left out. Pure.
std::vector<Account> resolve_agent_accounts(AgentKind kind, const AccountPlace& place, const AccountsFile& accounts,
                                            const std::vector<Project>& projects);

// `resolve_agent_accounts` over a snapshot of each store (an unavailable project list counts as no
// projects), then `account_env_for`. Never fails; holds no lock while building.
AccountEnv agent_account_env(const AccountsStore& store, const ProjectsStore* projects, AgentKind kind,
                             const AccountPlace& place);

// The environment for restarting or continuing `session`: the accounts its record names that
// still exist, in order; when none does, resolved afresh from its project and repository (without
// the repository for an orchestrator not at the repository level).
AccountEnv resolve_session_accounts(const AccountsStore& store, const ProjectsStore* projects, const Session& session);

// The homes worked out once at start-up: the folder MORVIK_IDE_CLAUDE_HOME names, else `.claude` in
// the person's home folder (HOME); the folder MORVIK_IDE_CODEX_HOME names, else `.codex` there;
// none without a home folder. An empty variable counts as unset.
AgentHomes default_agent_homes();

// The Claude Code and Codex homes an environment gives: the first CLAUDE_CONFIG_DIR and CODEX_HOME
// it sets, else the defaults worked out at start-up.
AgentHomes agent_homes_from_env(const AccountEnv& env, const AgentHomes& defaults);

}  // namespace morvik::ide
