#pragma once
// Puts the git and `gh` runs of adding work under the person's GitHub accounts: fills the projects
// context's account hooks from the accounts store.

#include <memory>

#include "ide/projects/projects_context.hpp"

namespace morvik::ide {

class AccountsStore;

// After this, `ctx.github_account_env` resolves the GitHub account for a project (the account
// asked for when it is a GitHub one, the repository's or project's choice, the choice everywhere,
// the usual account) and `ctx.github_accounts` lists every GitHub account in stored order with the
// variables that put `gh` under it. Both read the stores afresh on every call.
void use_github_accounts(ProjectsContext& ctx, std::shared_ptr<const AccountsStore> accounts);

}  // namespace morvik::ide
