#pragma once
// The accounts store: the accounts of `accounts.json` held in memory behind their own lock, loaded
// once at start-up and saved whole after every change. Memory holds the truth between saves,
// including the usual accounts the load adds.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs/write_atomic.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/accounts/account.hpp"

namespace morvik::ide {

// How the accounts file is written: through a sibling whose name ends in ".json.part".
inline constexpr morvik::fs::AtomicWriteOptions k_accounts_write_options{.temp_suffix = "json.part"};

// The last usage-limit screen seen for one agent account.
struct LimitNotice {
  std::string line;
  std::string place;  // "on {label}'s screen"
  std::uint64_t seen_at = 0;
};
// The last notice of each account, by account key.
using LimitNotices = sync::Poisonable<std::map<std::string, LimitNotice, std::less<>>>;

class AccountsStore {
 public:
  using Notifier = std::function<void()>;
  // A change works on copies of the list and the choice map; answering a sentence refuses it.
  using Edit = std::function<std::expected<void, std::string>(AccountsFile&)>;

  // Loads `file` (never fails). A missing file, or one that does not read, gives no accounts; then
  // every vendor without a usual account gets one: id the vendor word, label "as usual", no folder.
  // These live in memory until the next save. A file that exists but cannot be read or does not
  // parse is first set aside as "accounts.json.unreadable" (or "accounts-2.json.unreadable"…)
  // beside it, so no save ever overwrites what the person had. `accounts_folder` is where added
  // accounts get their folders. The notifier does nothing until `set_notifier`.
  AccountsStore(std::filesystem::path file, std::filesystem::path accounts_folder);

  AccountsStore(const AccountsStore&) = delete;
  AccountsStore& operator=(const AccountsStore&) = delete;

  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& accounts_folder() const { return accounts_folder_; }

  // Replaces the callable told after every saved change (start-up installs the one that sends
  // `accounts-changed`). Safe from any thread.
  void set_notifier(Notifier notifier);

  // Copies of the list and the choice map. Empty, without an error, when the lock is poisoned.
  AccountsFile snapshot() const;

  // The first account whose id equals `id` exactly, from a snapshot.
  std::optional<Account> find_account(std::string_view id) const;

  // The account `id` when it is of `wanted`, else "There is no account {id}." or
  // "{display name} is a {vendor name} account, not a {wanted vendor name} one."
  std::expected<Account, std::string> find_account_of_vendor(std::string_view id, Vendor wanted) const;

  // The one save rule every change follows. Under the lock (poisoned: "the accounts are
  // unavailable") `edit` changes copies; a refusal ends the change with its sentence. Otherwise the
  // copies are written whole to the file (its folder made first: "could not create {folder}
  // ({error})"; the write: "could not save the accounts ({error})"), and only then replace memory;
  // the lock is released and the notifier called once. On any failure memory and the file keep the
  // previous state and nobody is told. An exception thrown by `edit` poisons the store.
  // Safe from any thread; changes never interleave.
  std::expected<void, std::string> change(const Edit& edit);

  // What the agents' screens last said of each account's usage limit, as the screen watch saw it;
  // kept for this run only. Safe from any thread through its own lock.
  LimitNotices& limit_notices() const { return limit_notices_; }

 private:
  struct Held {
    AccountsFile content;
    // Set while an unreadable file could not be set aside: saving would overwrite it.
    std::optional<std::string> unreadable_in_place;
  };

  std::expected<void, std::string> write(const AccountsFile& content, Held& held);

  std::filesystem::path file_;
  std::filesystem::path accounts_folder_;
  mutable sync::Poisonable<Held> held_;
  mutable std::mutex notifier_mutex_;
  std::shared_ptr<const Notifier> notifier_;
  mutable LimitNotices limit_notices_;
};

// `read_accounts_file`: the store of `file` and `accounts_folder` as start-up builds it.
std::shared_ptr<AccountsStore> read_accounts_file(const std::filesystem::path& file,
                                                  const std::filesystem::path& accounts_folder);

// Appends the usual account of every vendor that has no account without a folder.
void add_usual_accounts(AccountsFile& file);

}  // namespace morvik::ide
