/*
 * Reads the accounts file once when the store is built and afterwards answers from memory, handing
 * out copies. A change edits a copy, writes it to disk and only then puts it in memory, all under
 * one lock, so memory never runs ahead of the file. The notifier has its own mutex and is called
 * after both locks are released. A file that could not be read is moved out of the way before
 * anything is written in its place.
 */
#include "ide/accounts/accounts_store.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_store_unavailable = "the accounts are unavailable";

// Both none and unreadable come with empty content; they are kept apart because only an unreadable
// file has something to set aside.
enum class StoreFound { file, none, unreadable };

struct Loaded {
  StoreFound found = StoreFound::none;
  AccountsFile content;
};

// The file's content, or why it cannot be used. A missing file is no problem; anything else that
// stops the read, or a content that does not read, makes the file unreadable.
Loaded load(const std::filesystem::path& file) {
  auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return {StoreFound::none, {}};
    return {StoreFound::unreadable, {}};
  }
  auto content = deserialize_accounts_file(*bytes);
  if (!content) return {StoreFound::unreadable, {}};
  return {StoreFound::file, std::move(*content)};
}

std::expected<void, std::string> set_aside(const std::filesystem::path& file) {
  auto aside = fs::set_aside(file);
  if (!aside) return std::unexpected(text::os_error_text(aside.error()));
  return {};
}

}  // namespace

// The missing folder marks an account as usual, not its id or label: a GitHub account "gh" without
// a folder satisfies its vendor, while "codex-work" with one does not, so "codex" is appended.
// Running it again adds nothing.
void add_usual_accounts(AccountsFile& file) {
  for (Vendor vendor : k_vendors) {
    const bool has_usual = std::ranges::any_of(
        file.accounts, [&](const Account& a) { return a.vendor == vendor && !a.folder.has_value(); });
    if (!has_usual) file.accounts.push_back(Account{std::string(vendor_word(vendor)), vendor, "as usual", {}, {}, {}});
  }
}

AccountsStore::AccountsStore(std::filesystem::path file, std::filesystem::path accounts_folder)
    : file_(std::move(file)), accounts_folder_(std::move(accounts_folder)) {
  Loaded loaded = load(file_);
  auto held = held_.lock_anyway();
  if (loaded.found == StoreFound::unreadable) {
    // A failed move does not stop construction. The reason is kept, and write tries the move again
    // before it saves.
    if (auto aside = set_aside(file_); !aside) held->unreadable_in_place = aside.error();
  }
  held->content = std::move(loaded.content);
  add_usual_accounts(held->content);
}

void AccountsStore::set_notifier(Notifier notifier) {
  // Sharing a const callable lets change copy just the pointer under the mutex. A call already
  // running keeps the old callable alive while a new one is installed.
  auto shared = std::make_shared<const Notifier>(std::move(notifier));
  std::lock_guard lock(notifier_mutex_);
  notifier_ = std::move(shared);
}

AccountsFile AccountsStore::snapshot() const {
  auto held = held_.lock();
  if (!held) return {};
  return (*held)->content;
}

std::optional<Account> AccountsStore::find_account(std::string_view id) const {
  AccountsFile copy = snapshot();
  auto it = std::ranges::find_if(copy.accounts, [&](const Account& a) { return a.id == id; });
  if (it == copy.accounts.end()) return std::nullopt;
  return std::move(*it);
}

// Only the first account with this id is considered, so a later duplicate of the wanted vendor is
// not found.
std::expected<Account, std::string> AccountsStore::find_account_of_vendor(std::string_view id, Vendor wanted) const {
  std::optional<Account> account = find_account(id);
  if (!account) return std::unexpected("There is no account " + std::string(id) + ".");
  if (account->vendor != wanted) {
    return std::unexpected(display_name(*account) + " is a " + std::string(vendor_name(account->vendor)) +
                           " account, not a " + std::string(vendor_name(wanted)) + " one.");
  }
  return std::move(*account);
}

// Takes Held by reference because the caller must already hold its lock; it updates the set-aside
// state but leaves the content for change to replace.
std::expected<void, std::string> AccountsStore::write(const AccountsFile& content, Held& held) {
  if (held.unreadable_in_place) {
    // The person's unreadable file is still where a save would write: try once more to move it.
    if (auto aside = set_aside(file_); !aside)
      return std::unexpected("could not save the accounts (" + aside.error() + ")");
    // Without this reset the next save would set aside the good file that this one is about to
    // write.
    held.unreadable_in_place.reset();
  }
  auto written = fs::write_file_atomic(file_, serialize_accounts_file(content), k_accounts_write_options);
  if (written) return {};
  const fs::AtomicWriteError& failure = written.error();
  if (failure.step == fs::AtomicWriteError::Step::make_folder) {
    return std::unexpected("could not create " + failure.path.string() + " (" + text::os_error_text(failure.error) +
                           ")");
  }
  // This step is reported with a fixed "is a directory" error instead of the one in the failure.
  if (failure.step == fs::AtomicWriteError::Step::no_folder) {
    return std::unexpected("could not save the accounts (" + text::os_error_text(EISDIR) + ")");
  }
  return std::unexpected("could not save the accounts (" + text::os_error_text(failure.error) + ")");
}

std::expected<void, std::string> AccountsStore::change(const Edit& edit) {
  {
    auto held = held_.lock();
    if (!held) return std::unexpected(std::string(k_store_unavailable));
    // The edit and the write both work on this copy, so returning early from either leaves memory
    // as it was.
    AccountsFile copy = (*held)->content;
    if (auto refused = edit(copy); !refused) return refused;
    if (auto written = write(copy, **held); !written) return written;
    (*held)->content = std::move(copy);
  }
  // The inner block above has ended, so the store is unlocked here and the notifier can take a
  // snapshot that already holds the change.
  std::shared_ptr<const Notifier> notifier;
  {
    std::lock_guard lock(notifier_mutex_);
    notifier = notifier_;
  }
  // The pointer is null until a notifier is set, and the callable behind it may itself be empty;
  // calling an empty std::function throws.
  if (notifier && *notifier) (*notifier)();
  return {};
}

std::shared_ptr<AccountsStore> read_accounts_file(const std::filesystem::path& file,
                                                  const std::filesystem::path& accounts_folder) {
  return std::make_shared<AccountsStore>(file, accounts_folder);
}

}  // namespace morvik::ide
