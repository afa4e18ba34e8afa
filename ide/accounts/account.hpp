#pragma once
// The person's agent accounts: the sign-ins of Claude Code, Codex and GitHub's command-line program
// that agents run under, and the file `accounts.json` that keeps them.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/account_ref.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

// The vendor of an account. Its declared order (Claude Code, Codex, GitHub) is also the order of
// every vendor-keyed map. The same enumeration keys the account choices of `projects.json`.
using Vendor = AccountVendor;

inline constexpr Vendor k_vendors[] = {Vendor::claude, Vendor::codex, Vendor::github};

// "claude", "codex", "github": the form in files and arguments.
std::string_view vendor_word(Vendor vendor);
// "Claude Code", "Codex", "GitHub": the form in messages.
std::string_view vendor_name(Vendor vendor);
// The variable that points the vendor's program at an account's folder.
std::string_view vendor_home_variable(Vendor vendor);
// The variables through which the vendor's program could sign in with a key instead of an account,
// in the order they are removed and named.
std::span<const std::string_view> vendor_credential_variables(Vendor vendor);

// The GitHub web address agents' git credentials are tied to: https scheme, no trailing slash.
inline constexpr std::string_view k_github_web_address = "https://github.com";
// Its host name, as GitHub's program is told at sign-in.
inline constexpr std::string_view k_github_host = "github.com";

// One agent account. An account without a folder is the vendor's "usual" account: the vendor
// program's own sign-in in its ordinary home folder.
struct Account {
  std::string id;
  Vendor vendor = Vendor::claude;
  std::string label;
  std::optional<std::string> folder;  // the vendor program's home for this account
  std::optional<std::string> who;     // who the vendor's program last said is signed in
  std::optional<std::string> plan;    // the plan it last reported

  bool operator==(const Account&) const = default;
};

// "{vendor name} · {label}", as messages and sessions show an account.
std::string display_name(const Account& account);

// Which account is chosen per vendor, written in vendor order.
using AccountChoices = AccountChoice;

// The content of `accounts.json`.
struct AccountsFile {
  std::vector<Account> accounts;  // stored order; ids are not checked for duplicates
  AccountChoices everywhere;      // the choice wherever no project or repository chooses

  bool operator==(const AccountsFile&) const = default;
};

// Reads the bytes of `accounts.json` strictly: a missing required key, a vendor word outside the
// three, a key given twice in an account or at the top, a value of the wrong type or anything but
// white space after the value refuses the whole file with the reader's sentence, its line and
// column. Unknown keys are passed over; both records also take their array form. In the
// `everywhere` map a vendor named twice keeps the later id, as in `projects.json`. Its codec also
// writes the accounts view the interface receives (compact, no line feed).
std::expected<AccountsFile, std::string> deserialize_accounts_file(std::string_view bytes);

// The file's text: pretty with two-space indentation, `accounts` then `everywhere`; each account
// `id`, `vendor`, `label`, then `folder`, `who`, `plan` only when present; `everywhere` always
// written, in vendor order; one line feed at the end.
std::string serialize_accounts_file(const AccountsFile& file);

// The account as a session records it, with its display name as the label.
AccountRef account_ref(const Account& account);

const json::Record<Account>& json_codec(json::Tag<Account>);
const json::Record<AccountsFile>& json_codec(json::Tag<AccountsFile>);

// The first account whose id equals `id` exactly and whose vendor is `vendor`.
std::optional<Account> find_vendor_account(std::span<const Account> accounts, std::string_view id, Vendor vendor);

}  // namespace morvik::ide
