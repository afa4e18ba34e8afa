#pragma once
// The accounts' slots of the command table, and the notifier start-up gives the accounts store.
//
// The commands find the services they use among the managed state objects: the `AccountsStore`,
// the `ProjectsStore` and the `ProgramSessionStarter` (the session launcher's front door for
// terminals that run one program). Without a store every command answers "the accounts are
// unavailable"; without a project list a choice for a project answers "the project list is
// unavailable"; without a starter a sign-in answers that this part is not built yet.

#include <memory>

#include "ide/accounts/account_commands.hpp"

namespace morvik::ide {

class AccountsStore;
class CommandRegistry;
class Emitter;

struct ProgramSessionStarter {
  StartProgramSession start;
};

// Fills accounts_list, account_add, account_rename, account_remove, account_choose,
// account_sign_in, account_status (on the blocking pool: it runs the vendor's program) and
// accounts_usage (on the blocking pool: it reads Codex's session logs).
void register_accounts_commands(CommandRegistry& commands);

// Makes `store` send `accounts-changed` (null payload) after every saved change.
void install_accounts_notifier(AccountsStore& store, std::shared_ptr<Emitter> emitter);

}  // namespace morvik::ide
