/*
 * Decides which accounts an agent's programs run under and turns them into environment changes. In
 * agent_account_env, copies of the projects and accounts are taken, one account per vendor is
 * picked for the place, and account_env_for builds the variables. resolve_session_accounts serves
 * an existing session, starting from the accounts in its record and falling back to that same
 * path. agent_homes_from_env reads a finished environment back to tell which Claude Code and Codex
 * homes it gives.
 */
#include "ide/accounts/account_env.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/fs/paths.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

std::filesystem::path person_home() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::filesystem::path(home) : std::filesystem::path(".");
}

const std::string* choice_of(const AccountChoices& choices, Vendor vendor) {
  auto it = choices.find(vendor);
  return it == choices.end() ? nullptr : &it->second;
}

// Pointers into the project list passed to find_place, which must outlive them. A repository is
// never set without its project.
struct Found {
  const Project* project = nullptr;
  const Repository* repository = nullptr;
};

const Repository* repository_in(const Project& project, const std::string& path) {
  auto it =
      std::ranges::find_if(project.repositories, [&](const Repository& r) { return fs::same_path_key(r.path, path); });
  return it == project.repositories.end() ? nullptr : &*it;
}

// A project name settles the search: if it matches nothing, the repository is not looked for in
// other projects. If only the repository is unknown, the project is still returned and its choice
// can apply.
Found find_place(const std::vector<Project>& projects, const AccountPlace& place) {
  if (place.project) {
    auto it = std::ranges::find_if(projects, [&](const Project& p) { return p.name == *place.project; });
    if (it == projects.end()) return {};
    return {&*it, place.repository ? repository_in(*it, *place.repository) : nullptr};
  }
  if (place.repository) {
    for (const Project& project : projects) {
      if (const Repository* repository = repository_in(project, *place.repository)) return {&project, repository};
    }
  }
  return {};
}

std::optional<Account> resolve_vendor_account(Vendor vendor, const AccountPlace& place, const Found& found,
                                              const AccountsFile& snapshot) {
  const auto& accounts = snapshot.accounts;
  if (place.account) {
    auto it = std::ranges::find_if(accounts, [&](const Account& a) { return a.id == *place.account; });
    // An asked-for account counts for its own vendor only. Asking for a GitHub account on a Claude
    // Code agent settles the GitHub account, and the Claude Code one is still picked from the
    // choices below.
    if (it != accounts.end() && it->vendor == vendor) return *it;
  }
  const AccountChoices* choices[] = {found.repository ? &found.repository->accounts : nullptr,
                                     found.project ? &found.project->accounts : nullptr, &snapshot.everywhere};
  for (const AccountChoices* map : choices) {
    if (map == nullptr) continue;
    if (const std::string* id = choice_of(*map, vendor)) {
      // A choice can name an account that has since been removed; it is then passed over and the
      // next wider choice is tried.
      if (auto account = find_vendor_account(accounts, *id, vendor)) return account;
    }
  }
  auto usual = std::ranges::find_if(accounts, [&](const Account& a) { return a.vendor == vendor && !a.folder; });
  if (usual != accounts.end()) return *usual;
  return std::nullopt;
}

std::vector<Project> projects_or_none(const ProjectsStore* projects) {
  if (projects == nullptr) return {};
  auto snapshot = projects->projects_snapshot();
  if (!snapshot) return {};
  return std::move(*snapshot);
}

}  // namespace

// Example: a usual Claude Code account followed by a GitHub account with folder /a/gh and `who`
// octo gives `claude_projects` as .claude/projects under `home`, GH_CONFIG_DIR=/a/gh and then the
// three GIT_CONFIG entries in `set`, and GH_TOKEN and GITHUB_TOKEN in `unset`.
AccountEnv account_env_for(const std::vector<Account>& accounts, const std::filesystem::path& home) {
  AccountEnv env;
  for (const Account& account : accounts) {
    env.accounts.push_back(account_ref(account));
    if (account.folder) {
      env.set.emplace_back(std::string(vendor_home_variable(account.vendor)), *account.folder);
      for (std::string_view name : vendor_credential_variables(account.vendor)) env.unset.emplace_back(name);
    }
    if (account.vendor == Vendor::claude) {
      env.claude_projects =
          account.folder ? std::filesystem::path(*account.folder) / "projects" : home / ".claude" / "projects";
    }
    if (account.vendor == Vendor::github && account.who) {
      // These three work as a set: the count of 1 tells git to read pair 0 and no further, so
      // another pair would need a higher count and its own index.
      env.set.emplace_back("GIT_CONFIG_COUNT", "1");
      env.set.emplace_back("GIT_CONFIG_KEY_0", "credential." + std::string(k_github_web_address) + ".username");
      env.set.emplace_back("GIT_CONFIG_VALUE_0", *account.who);
    }
  }
  return env;
}

AccountEnv account_env_for(const std::vector<Account>& accounts) { return account_env_for(accounts, person_home()); }

std::vector<Vendor> vendors_of_agent(AgentKind kind) {
  switch (kind) {
    case AgentKind::claude:
      return {Vendor::claude, Vendor::github};
    case AgentKind::codex:
      return {Vendor::codex, Vendor::github};
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  return {Vendor::github};
}

std::vector<Account> resolve_agent_accounts(AgentKind kind, const AccountPlace& place, const AccountsFile& accounts,
                                            const std::vector<Project>& projects) {
  const Found found = find_place(projects, place);
  std::vector<Account> resolved;
  for (Vendor vendor : vendors_of_agent(kind)) {
    // Only when the accounts could not be read at all is a vendor without any account; the agent
    // then runs under its program's own sign-in.
    if (auto account = resolve_vendor_account(vendor, place, found, accounts)) resolved.push_back(std::move(*account));
  }
  return resolved;
}

AccountEnv agent_account_env(const AccountsStore& store, const ProjectsStore* projects, AgentKind kind,
                             const AccountPlace& place) {
  // The two stores are copied one after the other, not at one instant, so a choice may name an
  // account that is already gone; resolving copes with that.
  const std::vector<Project> project_copy = projects_or_none(projects);
  const AccountsFile accounts = store.snapshot();
  return account_env_for(resolve_agent_accounts(kind, place, accounts, project_copy));
}

AccountEnv resolve_session_accounts(const AccountsStore& store, const ProjectsStore* projects, const Session& session) {
  const AccountsFile snapshot = store.snapshot();
  std::vector<Account> found;
  for (const AccountRef& ref : session.accounts) {
    auto it = std::ranges::find_if(snapshot.accounts, [&](const Account& a) { return a.id == ref.id; });
    // One surviving account is enough to skip fresh resolution. If the record names a Claude Code
    // and a GitHub account and the second was removed, the session runs with the first alone.
    if (it != snapshot.accounts.end()) found.push_back(*it);
  }
  if (!found.empty()) return account_env_for(found);

  // An orchestrator above the repository level sits in a folder of its own, not in a repository.
  const bool in_own_folder = session.role == SessionRole::orchestrator &&
                             session.level.value_or(OrchestratorLevel::main) != OrchestratorLevel::repository;
  AccountPlace place{session.project, std::nullopt, std::nullopt};
  if (!in_own_folder) place.repository = session.repo_path;
  return agent_account_env(store, projects, session.agent, place);
}

AgentHomes default_agent_homes() {
  auto variable = [](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
  };
  // Unlike person_home, there is no fallback to ".": without HOME, a home stays empty unless its
  // own variable names it.
  const std::optional<std::filesystem::path> home = variable("HOME");
  AgentHomes homes;
  homes.claude = variable("MORVIK_IDE_CLAUDE_HOME");
  if (!homes.claude && home) homes.claude = *home / ".claude";
  homes.codex = variable("MORVIK_IDE_CODEX_HOME");
  if (!homes.codex && home) homes.codex = *home / ".codex";
  return homes;
}

AgentHomes agent_homes_from_env(const AccountEnv& env, const AgentHomes& defaults) {
  AgentHomes homes = defaults;
  auto first = [&](std::string_view name) -> const std::string* {
    auto it = std::ranges::find_if(env.set, [&](const auto& pair) { return pair.first == name; });
    return it == env.set.end() ? nullptr : &it->second;
  };
  // A usual account sets no home variable, so the default stays for it.
  if (const std::string* claude = first("CLAUDE_CONFIG_DIR")) homes.claude = *claude;
  if (const std::string* codex = first("CODEX_HOME")) homes.codex = *codex;
  return homes;
}

}  // namespace morvik::ide
