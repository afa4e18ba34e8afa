#pragma once
// The person's account commands: list, add, rename, remove, choose per repository, project or
// everywhere, and sign in through the vendor's own program in a terminal. Each change of
// `accounts.json` goes through the store's one save rule; choices per project and repository go
// into the project list. Every refusal is one sentence, and a refused or failed command leaves both
// files and both stores as they were (except the folder an added account got before a failed save,
// and an added account whose sign-in then fails).
//
// The bodies take typed arguments and the services they use; the command table's wrappers read
// the arguments and find the services (account_commands_registration.hpp).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/accounts/account.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

class AccountsStore;
class ProjectsStore;

// What a sign-in asks the session launcher to start: the vendor's program, shown as `name` with
// `label`, in `folder` (made first when missing), under `env`, in a 110 × 30 terminal.
struct ProgramSession {
  std::string name;
  std::string label;
  std::filesystem::path folder;
  platform::ResolvedProgram command;
  AccountEnv env;
};

// Starts a program session and answers its registered record, or the launch's sentence.
using StartProgramSession = std::function<std::expected<Session, std::string>(const ProgramSession&)>;

// Trimmed and compared without case: "claude" or "claude code", "codex", "github". Anything else:
// "There is no vendor called {vendor}; the IDE keeps accounts for Claude Code, Codex and GitHub."
// naming the text as received.
std::expected<Vendor, std::string> parse_account_vendor(std::string_view text);

// The slug of a label for a new account's id: ASCII letters lower-cased, digits kept, every other
// character a "-", runs of "-" collapsed and none at either end; "account" when nothing is left.
std::string account_slug(std::string_view label);

// `accounts_list`: the store as the accounts view; empty when the store's lock is poisoned.
AccountsFile accounts_list(const AccountsStore& store);

// `account_rename`: the account's label replaced by `label` trimmed ("An account needs a name."
// when nothing is left).
std::expected<AccountsFile, std::string> account_rename(AccountsStore& store, std::string_view id,
                                                        std::string_view label);

// `account_remove`: every account with that id removed, and every everywhere choice of it. A usual
// account stays: "{display name} is how {vendor name} is signed in outside the IDE; it stays."
// Nothing on disk is deleted, and choices of it in the project list stay.
std::expected<AccountsFile, std::string> account_remove(AccountsStore& store, std::string_view id);

struct AccountChoiceRequest {
  std::string vendor;                     // as received
  std::optional<std::string> account;     // none clears the choice
  std::optional<std::string> project;     // none: the everywhere choice
  std::optional<std::string> repository;  // with a project: that repository's choice
};
// The arguments of `account_choose`: vendor, account, project, repository.
const json::Record<AccountChoiceRequest>& json_codec(json::Tag<AccountChoiceRequest>);

// `set_account_choice`: sets (or, without an account, clears) the vendor's entry of a project's or
// one of its repositories' choices and stores the project list. "There is no project called
// "{project}"." or "{repository} is not part of "{project}"." when the place is not found. Answers
// the new project list.
std::expected<std::vector<Project>, std::string> set_account_choice(ProjectsStore& projects, std::string_view project,
                                                                    const std::optional<std::string>& repository,
                                                                    Vendor vendor,
                                                                    const std::optional<std::string>& account);

// `account_choose`: the account must be of that vendor; with a project the choice goes into the
// project list (`projects` null: "the project list is unavailable"), without one into the
// everywhere choices (saved and announced even when nothing changed). Answers the accounts view.
std::expected<AccountsFile, std::string> account_choose(AccountsStore& store, ProjectsStore* projects,
                                                        const AccountChoiceRequest& request);

// `account_sign_in`: starts the account's sign-in program (claude auth login; codex login; gh auth
// login for github.com over https in the browser) under that account alone, in its folder or, for
// a usual account, in "usual" inside the accounts folder. "There is no account {id}." and
// "{vendor name} isn't installed on this machine. Install it from its maker, then sign in." are its
// own refusals; the launcher's are passed on.
std::expected<Session, std::string> account_sign_in(const AccountsStore& store, std::string_view id,
                                                    const StartProgramSession& start);

// `account_add`: a GitHub account labelled `label` (trimmed), its folder made under the accounts
// folder, saved, then signed in as `account_sign_in` does. Claude Code and Codex keep one account
// each and are refused with the sentence saying so. When the sign-in fails the account stays added.
std::expected<Session, std::string> account_add(AccountsStore& store, std::string_view vendor, std::string_view label,
                                                const StartProgramSession& start);

}  // namespace morvik::ide
