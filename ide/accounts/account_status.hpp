#pragma once
// What the vendor's own program says about one agent account: installed, signed in, as whom, on
// which plan and in which organisation, with a note when something may get in the way. The
// program runs under the account's folder; the credential files are never read here. Every run
// has a deadline, so a program that hangs is stopped and the answer says so.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json/fwd.hpp"
#include "ide/accounts/account.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

class AccountsStore;

struct AccountStatus {
  std::string id;
  bool installed = false;
  bool signed_in = false;
  std::optional<std::string> who;
  std::optional<std::string> plan;
  std::optional<std::string> organisation;
  std::optional<std::string> note;
  bool operator==(const AccountStatus&) const = default;
};

struct ProgramVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const ProgramVersion&) const = default;
};
// The first white-space-separated word that begins with an ASCII digit, read as its runs of digits:
// major (must fit 32 bits, else none), minor and patch (missing or too large: 0). Also answers the
// word itself.
std::optional<std::pair<ProgramVersion, std::string>> parse_version(std::string_view text);

// How long a vendor's status program may take before it is stopped.
inline constexpr std::chrono::seconds k_status_limit{20};
// How long the whole exchange with Codex's app server may take.
inline constexpr std::chrono::seconds k_app_server_limit{15};

// Runs the vendor's status program (claude auth status --json; codex login status; gh auth status
// --json hosts) under the account's environment, found through `search`, and reads its answer.
// Codex's app server is asked first (`account/read`); its status command only when the app server
// gives no answer within `app_server_limit`.
AccountStatus read_account_status(const Account& account, const platform::ProgramSearch& search,
                                  std::chrono::nanoseconds limit = k_status_limit,
                                  std::chrono::nanoseconds app_server_limit = k_app_server_limit);

// `account_status`: the account's status; when it says signed in with another `who` or `plan`
// than stored, both are stored as it said (a failed save is dropped). For Codex, a newer release
// than the installed one, recorded in the Codex home's version.json, is noted once per release
// (the releases told are kept in codex-newer-noted.json beside the accounts file).
// "There is no account {id}."
std::expected<AccountStatus, std::string> account_status(
    AccountsStore& store, std::string_view id, const platform::ProgramSearch& search,
    std::chrono::nanoseconds limit = k_status_limit, std::chrono::nanoseconds app_server_limit = k_app_server_limit);

const json::Record<AccountStatus>& json_codec(json::Tag<AccountStatus>);

}  // namespace morvik::ide
