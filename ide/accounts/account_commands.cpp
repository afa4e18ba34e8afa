/*
 * Carries out the account commands: listing, renaming, removing, choosing, adding and signing in.
 * Each edit runs as a callback inside a store's change call, where an error returned by the
 * callback becomes the answer, and the view sent back is a snapshot taken afterwards. Choices for
 * a project or repository go to the projects store, the others to the accounts file. Adding an
 * account ends in the same sign-in path that an existing account uses.
 */
#include "ide/accounts/account_commands.hpp"

#include <algorithm>
#include <system_error>

#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return text::ascii_lower(a) == text::ascii_lower(b);
}

// The iterator points into the list being edited, so it is good only until accounts are added or
// erased.
std::expected<std::vector<Account>::iterator, std::string> find_in(std::vector<Account>& accounts,
                                                                   std::string_view id) {
  auto it = std::ranges::find_if(accounts, [&](const Account& a) { return a.id == id; });
  if (it == accounts.end()) return std::unexpected("There is no account " + std::string(id) + ".");
  return it;
}

// With "github-work" taken, a label "Work!" gives "github-work-2", then "github-work-3". Labels
// that differ can share a slug, so the number is what keeps ids apart. The list passed in must be
// the one the account will be added to.
std::string new_account_id(Vendor vendor, std::string_view label, const std::vector<Account>& accounts) {
  const std::string first = std::string(vendor_word(vendor)) + "-" + account_slug(label);
  auto taken = [&](const std::string& id) {
    return std::ranges::any_of(accounts, [&](const Account& a) { return a.id == id; });
  };
  std::string id = first;
  for (int n = 2; taken(id); ++n) id = first + "-" + std::to_string(n);
  return id;
}

struct SignInProgram {
  std::string name;
  std::vector<std::string> args;
};

SignInProgram sign_in_program(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return {"claude", {"auth", "login"}};
    case Vendor::codex:
      return {"codex", {"login"}};
    case Vendor::github:
      break;
  }
  // GitHub leaves the switch to arrive here. The host and the https protocol are given as
  // arguments, so they are already settled when the sign-in starts.
  return {"gh", {"auth", "login", "--hostname", std::string(k_github_host), "--git-protocol", "https", "--web"}};
}

}  // namespace

// Surrounding white space and ASCII case don't matter, so " Claude Code " and "claude" give the
// same vendor. The refusal quotes the text as it was given, untrimmed.
std::expected<Vendor, std::string> parse_account_vendor(std::string_view text) {
  const std::string word = text::trimmed(text);
  if (equal_ignoring_ascii_case(word, "claude") || equal_ignoring_ascii_case(word, "claude code"))
    return Vendor::claude;
  if (equal_ignoring_ascii_case(word, "codex")) return Vendor::codex;
  if (equal_ignoring_ascii_case(word, "github")) return Vendor::github;
  return std::unexpected("There is no vendor called " + std::string(text) +
                         "; the IDE keeps accounts for Claude Code, Codex and GitHub.");
}

// A run of other characters becomes one dash, written only when a letter or digit follows, so a
// slug never starts or ends with one. " My Work! (2)" gives "my-work-2": the leading space is
// dropped because the slug is still empty, "! (" turns into a single dash, and the closing bracket
// leaves a dash pending that is never written. A label without any ASCII letter or digit gives
// "account".
std::string account_slug(std::string_view label) {
  std::string slug;
  bool pending_dash = false;
  for (char32_t c : text::utf8_to_utf32(label)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      pending_dash = true;
      continue;
    }
    if (pending_dash && !slug.empty()) slug.push_back('-');
    pending_dash = false;
    // Only ASCII letters and digits get this far, so the cast to char loses nothing.
    slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return slug.empty() ? "account" : slug;
}

AccountsFile accounts_list(const AccountsStore& store) { return store.snapshot(); }

// Only the label changes. The id and folder stay as they were, so choices that name the id still
// hold, and an account "github-work" may come to be labelled "Home".
std::expected<AccountsFile, std::string> account_rename(AccountsStore& store, std::string_view id,
                                                        std::string_view label) {
  const std::string name = text::trimmed(label);
  if (name.empty()) return std::unexpected("An account needs a name.");
  auto changed = store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
    auto account = find_in(file.accounts, id);
    if (!account) return std::unexpected(account.error());
    (*account)->label = name;
    return {};
  });
  if (!changed) return std::unexpected(changed.error());
  return store.snapshot();
}

std::expected<AccountsFile, std::string> account_remove(AccountsStore& store, std::string_view id) {
  auto changed = store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
    auto account = find_in(file.accounts, id);
    if (!account) return std::unexpected(account.error());
    // An account without a folder is the vendor program's own sign-in, which the IDE did not
    // create, so it can't be removed here.
    if (!(*account)->folder) {
      return std::unexpected(display_name(**account) + " is how " + std::string(vendor_name((*account)->vendor)) +
                             " is signed in outside the IDE; it stays.");
    }
    // This invalidates the iterator found above, so the folder check and the message that use it
    // have to come first.
    std::erase_if(file.accounts, [&](const Account& a) { return a.id == id; });
    // Drops the everywhere choice along with the account; otherwise it would name an id that is no
    // longer in the list.
    std::erase_if(file.everywhere, [&](const auto& choice) { return choice.second == id; });
    return {};
  });
  if (!changed) return std::unexpected(changed.error());
  return store.snapshot();
}

// Sets the choice of a project, or of one of its repositories when a path is given. The account id
// is stored as it comes, so the caller must already have checked that it exists and belongs to the
// vendor.
std::expected<std::vector<Project>, std::string> set_account_choice(ProjectsStore& projects, std::string_view project,
                                                                    const std::optional<std::string>& repository,
                                                                    Vendor vendor,
                                                                    const std::optional<std::string>& account) {
  return projects.change([&](std::vector<Project>& list) -> std::expected<void, std::string> {
    auto found = std::ranges::find_if(list, [&](const Project& p) { return p.name == project; });
    if (found == list.end()) return std::unexpected(no_project_called(project));
    // Points into the list being edited; nothing below adds or removes projects or repositories,
    // so it stays valid until the choice is written.
    AccountChoices* target = &found->accounts;
    if (repository) {
      auto repo = std::ranges::find_if(found->repositories,
                                       [&](const Repository& r) { return fs::same_path_nocase(r.path, *repository); });
      if (repo == found->repositories.end()) {
        return std::unexpected(*repository + " is not part of \"" + std::string(project) + "\".");
      }
      target = &repo->accounts;
    }
    // An account replaces an earlier choice for the vendor. No account erases the entry, which is
    // different from storing an empty id: the vendor then has no choice at this level.
    if (account)
      (*target)[vendor] = *account;
    else
      target->erase(vendor);
    return {};
  });
}

// The vendor and account are checked before either store is changed. With a project, the choice
// goes to the projects store and the accounts view comes back without it; the repository is read
// only together with a project.
std::expected<AccountsFile, std::string> account_choose(AccountsStore& store, ProjectsStore* projects,
                                                        const AccountChoiceRequest& request) {
  auto vendor = parse_account_vendor(request.vendor);
  if (!vendor) return std::unexpected(vendor.error());
  // A request without an account clears a choice, so there is nothing to look up.
  if (request.account) {
    if (auto account = store.find_account_of_vendor(*request.account, *vendor); !account) {
      return std::unexpected(account.error());
    }
  }
  if (request.project) {
    if (projects == nullptr) return std::unexpected(std::string(k_project_list_unavailable));
    auto chosen = set_account_choice(*projects, *request.project, request.repository, *vendor, request.account);
    if (!chosen) return std::unexpected(chosen.error());
    return store.snapshot();
  }
  auto changed = store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
    if (request.account)
      file.everywhere[*vendor] = *request.account;
    else
      file.everywhere.erase(*vendor);
    return {};
  });
  if (!changed) return std::unexpected(changed.error());
  return store.snapshot();
}

// Starts the vendor's own sign-in program in a session with the environment of this one account.
// The program is resolved first, so a missing one gives a sentence about installing it and no
// session is started.
std::expected<Session, std::string> account_sign_in(const AccountsStore& store, std::string_view id,
                                                    const StartProgramSession& start) {
  const std::optional<Account> account = store.find_account(id);
  if (!account) return std::unexpected("There is no account " + std::string(id) + ".");
  SignInProgram program = sign_in_program(account->vendor);
  std::optional<platform::ResolvedProgram> resolved = platform::resolve_program(program.name, std::move(program.args));
  if (!resolved) {
    return std::unexpected(std::string(vendor_name(account->vendor)) +
                           " isn't installed on this machine. Install it from its maker, then sign in.");
  }
  const std::string name = display_name(*account);
  // The values are matched to the fields by position. An account without a folder gets the "usual"
  // folder under the accounts folder as its path.
  ProgramSession session{
      name,
      "Sign in \u00B7 " + name,
      account->folder ? std::filesystem::path(*account->folder) : store.accounts_folder() / "usual",
      std::move(*resolved),
      account_env_for({*account}),
  };
  return start(session);
}

std::expected<Session, std::string> account_add(AccountsStore& store, std::string_view vendor_text,
                                                std::string_view label, const StartProgramSession& start) {
  auto vendor = parse_account_vendor(vendor_text);
  if (!vendor) return std::unexpected(vendor.error());
  // Claude Code and Codex stop here, before the label is checked or anything is saved; only GitHub
  // accounts can be added.
  if (*vendor != Vendor::github) {
    const std::string name(vendor_name(*vendor));
    return std::unexpected("This build keeps one " + name + " account: your agents use whoever " + name +
                           " is signed in as on this computer. When its limit is reached, an agent waits until it "
                           "refills.");
  }
  const std::string wanted = text::trimmed(label);
  if (wanted.empty()) return std::unexpected("Give the account a name you'll recognise, such as Work or Personal.");

  // Filled in by the callback and needed after it, for the sign-in.
  std::string id;
  auto added = store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
    // Names must differ within a vendor, ignoring ASCII case: "work" is refused when "Work"
    // exists.
    const bool clash = std::ranges::any_of(file.accounts, [&](const Account& a) {
      return a.vendor == *vendor && equal_ignoring_ascii_case(a.label, wanted);
    });
    if (clash) {
      return std::unexpected("There is already a " + std::string(vendor_name(*vendor)) + " account called " + wanted +
                             ".");
    }
    id = new_account_id(*vendor, wanted, file.accounts);
    // For a GitHub account labelled "Work" this is github/github-work under the accounts folder.
    const std::filesystem::path folder = store.accounts_folder() / vendor_word(*vendor) / id;
    // The folder is made before the account joins the list, so a failure here leaves no account
    // pointing at a folder that doesn't exist.
    if (const std::error_code error = fs::make_folders(folder))
      return std::unexpected("could not make " + folder.string() + " (" + text::os_error_text(error) + ")");
    file.accounts.push_back(Account{id, *vendor, wanted, folder.string(), {}, {}});
    return {};
  });
  if (!added) return std::unexpected(added.error());
  // The account is already saved at this point. If the sign-in can't start, its error is the
  // answer but the account stays, and account_sign_in can be called again with the same id.
  return account_sign_in(store, id, start);
}

}  // namespace morvik::ide
