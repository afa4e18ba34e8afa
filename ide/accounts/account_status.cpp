#include "ide/accounts/account_status.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/concat.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/sessions/agent_program_env.hpp"
#include "platform/child_runner.hpp"

namespace morvik::ide {
namespace {

struct StatusProgram {
  std::string_view program;
  std::vector<std::string> args;
};

StatusProgram status_program(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return {"claude", {"auth", "status", "--json"}};
    case Vendor::codex:
      return {"codex", {"login", "status"}};
    case Vendor::github:
      return {"gh", {"auth", "status", "--json", "hosts"}};
  }
  return {"claude", {"auth", "status", "--json"}};
}

void add_note(AccountStatus& status, std::string_view sentence) {
  status.note = status.note ? text::concat(*status.note, " ", sentence) : std::string(sentence);
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->string());
}

void read_claude(AccountStatus& status, std::string_view out) {
  auto document = json::parse(out);
  if (!document || !document->root().is_object()) return;
  const json::Value& root = document->root();
  const json::Value* logged_in = root.find("loggedIn");
  status.signed_in = logged_in != nullptr && logged_in->kind == json::Kind::boolean && logged_in->boolean_value;
  status.who = string_member(root, "email");
  status.plan = string_member(root, "subscriptionType");
  status.organisation = string_member(root, "orgName");
}

void read_github(AccountStatus& status, std::string_view out) {
  auto document = json::parse(out);
  if (!document || !document->root().is_object()) return;
  const json::Value* hosts = document->root().find("hosts");
  if (hosts == nullptr || !hosts->is_object()) return;
  const json::Value* entries = hosts->find("github.com");
  if (entries == nullptr || !entries->is_array()) return;
  for (const json::Value& entry : entries->elements()) {
    if (!entry.is_object()) continue;
    const json::Value* active = entry.find("active");
    if (active == nullptr || active->kind != json::Kind::boolean || !active->boolean_value) continue;
    status.signed_in = string_member(entry, "state") == "success";
    status.who = string_member(entry, "login");
    return;
  }
}

void read_codex(AccountStatus& status, const platform::CapturedOutput& output) {
  const std::string said = text::lossy_utf8(output.stdout_bytes + output.stderr_bytes);
  if (output.status != 0 || text::ascii_lower(said).find("logged in") == std::string::npos) return;
  status.signed_in = true;
  status.who = std::string(text::trim_white_space(said.substr(0, said.find('\n'))));
}

// The Codex release this program was checked with.
constexpr ProgramVersion k_codex_minimum{0, 161, 0};

std::optional<std::uint32_t> digits_value(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "This Codex is {word}, older than 0.161.0, …" when `codex --version` says an older one.
std::optional<std::string> codex_version_sentence(const platform::ProgramSearch& search,
                                                  std::chrono::nanoseconds limit) {
  const auto found = platform::resolve_program("codex", {"--version"}, search);
  if (!found) return std::nullopt;
  auto output = platform::spawn_child_captured({.program = found->program.string(), .args = found->args}, limit);
  if (!output) return std::nullopt;
  const auto version = parse_version(text::lossy_utf8(output->stdout_bytes));
  if (!version || version->first >= k_codex_minimum) return std::nullopt;
  return text::concat("This Codex is ", version->second,
                      ", older than 0.161.0, the version this IDE was checked with, so some of what the IDE does "
                      "with it may not work. Update it with `codex update` in a terminal.");
}

}  // namespace

std::optional<std::pair<ProgramVersion, std::string>> parse_version(std::string_view text) {
  std::string_view word;
  for (std::string_view rest = text; !rest.empty();) {
    rest = text::trim_white_space_start(rest);
    std::size_t end = 0;
    while (end < rest.size() && text::trim_white_space_start(rest.substr(end)).size() == rest.size() - end) ++end;
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
      word = rest.substr(0, end);
      break;
    }
    rest.remove_prefix(end);
  }
  if (word.empty()) return std::nullopt;
  std::vector<std::string_view> runs;
  for (std::size_t at = 0; at < word.size();) {
    if (word[at] < '0' || word[at] > '9') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < word.size() && word[end] >= '0' && word[end] <= '9') ++end;
    runs.push_back(word.substr(at, end - at));
    at = end;
  }
  const auto major = digits_value(runs[0]);
  if (!major) return std::nullopt;
  ProgramVersion version{.major = *major};
  if (runs.size() > 1) version.minor = digits_value(runs[1]).value_or(0);
  if (runs.size() > 2) version.patch = digits_value(runs[2]).value_or(0);
  return std::pair{version, std::string(word)};
}

AccountStatus read_account_status(const Account& account, const platform::ProgramSearch& search,
                                  std::chrono::nanoseconds limit) {
  AccountStatus status{.id = account.id};
  const StatusProgram asked = status_program(account.vendor);
  const auto found = platform::resolve_program(std::string(asked.program), asked.args, search);
  if (!found) return status;
  status.installed = true;

  platform::Command command{.program = found->program.string(), .args = found->args};
  command.env_remove = agent_context_env_names();
  if (account.folder) {
    for (std::string_view name : vendor_credential_variables(account.vendor)) command.env_remove.emplace_back(name);
    command.env_set.emplace_back(vendor_home_variable(account.vendor), *account.folder);
  } else {
    for (std::string_view name : vendor_credential_variables(account.vendor)) {
      if (std::getenv(std::string(name).c_str()) == nullptr) continue;
      add_note(status, text::concat(name, " is set in your environment, so ", vendor_name(account.vendor),
                                    " may use it instead of this sign-in."));
      break;
    }
  }
  command.env_set.emplace_back("GH_PROMPT_DISABLED", "1");
  if (account.vendor == Vendor::codex) {
    if (auto sentence = codex_version_sentence(search, limit)) add_note(status, *sentence);
  }

  auto output = platform::spawn_child_captured(std::move(command), limit);
  if (!output) {
    add_note(status, text::concat(vendor_name(account.vendor), "'s status could not be read: ", output.error(), "."));
    return status;
  }
  switch (account.vendor) {
    case Vendor::claude:
      read_claude(status, output->stdout_bytes);
      break;
    case Vendor::github:
      read_github(status, output->stdout_bytes);
      break;
    case Vendor::codex:
      read_codex(status, *output);
      break;
  }
  return status;
}

std::expected<AccountStatus, std::string> account_status(AccountsStore& store, std::string_view id,
                                                         const platform::ProgramSearch& search,
                                                         std::chrono::nanoseconds limit) {
  const std::optional<Account> account = store.find_account(id);
  if (!account) return std::unexpected(text::concat("There is no account ", id, "."));
  AccountStatus status = read_account_status(*account, search, limit);
  if (status.signed_in && (status.who != account->who || status.plan != account->plan)) {
    (void)store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
      for (Account& stored : file.accounts) {
        if (stored.id != account->id) continue;
        stored.who = status.who;
        stored.plan = status.plan;
        break;
      }
      return {};
    });
  }
  return status;
}

const json::Record<AccountStatus>& json_codec(json::Tag<AccountStatus>) {
  static const auto codec = json::Record<AccountStatus>("AccountStatus")
                                .field("id", &AccountStatus::id)
                                .field("installed", &AccountStatus::installed)
                                .field("signedIn", &AccountStatus::signed_in)
                                .field("who", &AccountStatus::who)
                                .field("plan", &AccountStatus::plan)
                                .field("organisation", &AccountStatus::organisation)
                                .field("note", &AccountStatus::note);
  return codec;
}

}  // namespace morvik::ide
