/*
 * Supplies the fixed words, variable names and display text for each vendor, and the codecs that
 * turn accounts and the accounts file into JSON and back. Reading and writing the file both go
 * through the AccountsFile codec, which in turn relies on the Account codec for its list. Nothing
 * here touches the disk; callers pass bytes in and get text out.
 */
#include "ide/accounts/account.hpp"

#include <algorithm>

#include "common/json/read.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_claude_credentials[] = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                                                     "CLAUDE_CODE_OAUTH_TOKEN"};
constexpr std::string_view k_codex_credentials[] = {"OPENAI_API_KEY", "CODEX_API_KEY"};
constexpr std::string_view k_github_credentials[] = {"GH_TOKEN", "GITHUB_TOKEN"};

}  // namespace

// The return after the switch is reached only by a value outside the three enumerators, which then
// reads as Claude; the next two functions do the same.
std::string_view vendor_word(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return "claude";
    case Vendor::codex:
      return "codex";
    case Vendor::github:
      return "github";
  }
  return "claude";
}

std::string_view vendor_name(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return "Claude Code";
    case Vendor::codex:
      return "Codex";
    case Vendor::github:
      return "GitHub";
  }
  return "Claude Code";
}

std::string_view vendor_home_variable(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return "CLAUDE_CONFIG_DIR";
    case Vendor::codex:
      return "CODEX_HOME";
    case Vendor::github:
      return "GH_CONFIG_DIR";
  }
  return "CLAUDE_CONFIG_DIR";
}

// The spans view constants that last for the whole program, so a caller may keep them.
std::span<const std::string_view> vendor_credential_variables(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return k_claude_credentials;
    case Vendor::codex:
      return k_codex_credentials;
    case Vendor::github:
      return k_github_credentials;
  }
  // Unlike the word functions, a value outside the enumerators gets an empty list here, not
  // Claude's.
  return {};
}

// A Codex account labelled "Mine" becomes "Codex · Mine".
std::string display_name(const Account& account) {
  std::string name(vendor_name(account.vendor));
  name += " \u00B7 ";
  name += account.label;
  return name;
}

// The label is put together at the call, so a reference made before a rename keeps the old name.
AccountRef account_ref(const Account& account) { return {account.id, display_name(account), account.vendor}; }

// An id that exists under another vendor counts as not found. The result is a copy, so changing it
// leaves the list as it was.
std::optional<Account> find_vendor_account(std::span<const Account> accounts, std::string_view id, Vendor vendor) {
  auto it = std::ranges::find_if(accounts, [&](const Account& a) { return a.id == id && a.vendor == vendor; });
  if (it == accounts.end()) return std::nullopt;
  return *it;
}

// Built once, on the first call. The order of the fields is the order in which they are written,
// so moving one changes the file's text.
const json::Record<Account>& json_codec(json::Tag<Account>) {
  static const auto codec = json::Record<Account>("Account")
                                .field("id", &Account::id)
                                .field("vendor", &Account::vendor)
                                .field("label", &Account::label)
                                .field("folder", &Account::folder, json::defaulted | json::omit_empty)
                                .field("who", &Account::who, json::defaulted | json::omit_empty)
                                .field("plan", &Account::plan, json::defaulted | json::omit_empty)
                                .array_form();
  return codec;
}

// Both keys may be missing when read, but neither has omit_empty, so an empty file is still
// written with an empty list and an empty map.
const json::Record<AccountsFile>& json_codec(json::Tag<AccountsFile>) {
  static const auto codec = json::Record<AccountsFile>("AccountsFile")
                                .field("accounts", &AccountsFile::accounts, json::defaulted)
                                .field("everywhere", &AccountsFile::everywhere, json::defaulted)
                                .array_form();
  return codec;
}

std::expected<AccountsFile, std::string> deserialize_accounts_file(std::string_view bytes) {
  return json::read_text<AccountsFile>(bytes);
}

std::string serialize_accounts_file(const AccountsFile& file) {
  std::string text = json::write_text(file, json::Layout::pretty);
  text.push_back('\n');
  return text;
}

}  // namespace morvik::ide
