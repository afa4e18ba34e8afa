#include "ide/sources/github_accounts.hpp"

#include "ide/accounts/account_env.hpp"
#include "ide/accounts/accounts_store.hpp"

namespace morvik::ide {

void use_github_accounts(ProjectsContext& ctx, std::shared_ptr<const AccountsStore> accounts) {
  std::shared_ptr<ProjectsStore> projects = ctx.store;
  ctx.github_account_env = [accounts, projects](std::string_view project, const std::optional<std::string>& account) {
    // No agent program: only the GitHub account is resolved.
    const AccountEnv env = agent_account_env(*accounts, projects.get(), AgentKind::shell,
                                             AccountPlace{std::string(project), std::nullopt, account});
    return AccountEnvChanges{env.set, env.unset};
  };
  ctx.github_accounts = [accounts] {
    std::vector<GitHubAccount> found;
    for (const Account& account : accounts->snapshot().accounts) {
      if (account.vendor != Vendor::github) continue;
      const AccountEnv env = account_env_for({account});
      found.push_back({account.id, display_name(account), {env.set, env.unset}});
    }
    return found;
  };
}

}  // namespace morvik::ide
