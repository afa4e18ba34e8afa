/*
 * Connects the account command names to small handlers that look up the stores in the command
 * context and pass the work on to the account functions. The lookup happens anew at each call, so
 * a store or session starter added after registration is found by the next command. Changing
 * commands answer with the whole accounts view, or with a session when a sign-in is started.
 * Failures come back as the sentence to show.
 */
#include "ide/accounts/account_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/accounts/account_status.hpp"
#include "ide/accounts/account_usage.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/command/registry.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

// Only the vendor is required. It stays plain text here because account_choose reads it, accepting
// either case and refusing an unknown word with its own sentence.
const json::Record<AccountChoiceRequest>& json_codec(json::Tag<AccountChoiceRequest>) {
  static const auto codec = json::Record<AccountChoiceRequest>("ChooseArgs")
                                .field("vendor", &AccountChoiceRequest::vendor)
                                .field("account", &AccountChoiceRequest::account, json::optional)
                                .field("project", &AccountChoiceRequest::project, json::optional)
                                .field("repository", &AccountChoiceRequest::repository, json::optional);
  return codec;
}

namespace {

constexpr std::string_view k_unavailable = "the accounts are unavailable";

using Answer = std::expected<AccountsFile, std::string>;
using SessionAnswer = std::expected<Session, std::string>;

StartProgramSession starter(const CommandContext& ctx) {
  auto found = ctx.state<ProgramSessionStarter>();
  if (found && found->start) return found->start;
  return [](const ProgramSession&) -> std::expected<Session, std::string> {
    return std::unexpected(std::string(k_not_built_yet));
  };
}

// The field names given in the codecs of these argument records are the JSON keys a caller must
// send; a missing one is refused before the handler runs.
struct IdArgs {
  std::string id;
};
struct RenameArgs {
  std::string id;
  std::string label;
};
struct AddArgs {
  std::string vendor;
  std::string label;
};

const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
const json::Record<RenameArgs>& json_codec(json::Tag<RenameArgs>) {
  static const auto codec =
      json::Record<RenameArgs>("RenameArgs").field("id", &RenameArgs::id).field("label", &RenameArgs::label);
  return codec;
}
const json::Record<AddArgs>& json_codec(json::Tag<AddArgs>) {
  static const auto codec =
      json::Record<AddArgs>("AddArgs").field("vendor", &AddArgs::vendor).field("label", &AddArgs::label);
  return codec;
}

// Without a store this answers an empty view, not an error, and usage below likewise answers an
// empty list; the changing commands refuse.
Answer list(CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return AccountsFile{};
  return accounts_list(*store);
}

// Answers with the sign-in session, not the accounts view, because a new account is signed in
// straight away.
SessionAnswer add(const AddArgs& a, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return account_add(*store, a.vendor, a.label, starter(ctx));
}

Answer rename(const RenameArgs& a, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return account_rename(*store, a.id, a.label);
}

Answer remove(const IdArgs& a, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return account_remove(*store, a.id);
}

// The projects store may be null; account_choose refuses that only when the request names a
// project. The temporary handle lives until the return statement ends, so the bare pointer is good
// for this call and must not be kept.
Answer choose(const AccountChoiceRequest& request, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return account_choose(*store, ctx.state<ProjectsStore>().get(), request);
}

SessionAnswer sign_in(const IdArgs& a, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  // With no store the look-up sees no accounts, as with a poisoned one.
  if (!store) return std::unexpected("There is no account " + a.id + ".");
  return account_sign_in(*store, a.id, starter(ctx));
}

// The program search is taken from the environment at each call, so a changed PATH counts from the
// next status request.
std::expected<AccountStatus, std::string> status(const IdArgs& a, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected("There is no account " + a.id + ".");
  return account_status(*store, a.id, platform::ProgramSearch::from_environment());
}

std::expected<std::vector<UsageReading>, std::string> usage(CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::vector<UsageReading>{};
  return accounts_usage_readings(*store);
}

}  // namespace

// The parameter type of each handler decides which codec reads its arguments; list and usage take
// none.
void register_accounts_commands(CommandRegistry& commands) {
  commands.add("accounts_list", list);
  commands.add("account_add", add);
  commands.add("account_rename", rename);
  commands.add("account_remove", remove);
  commands.add("account_choose", choose);
  commands.add("account_sign_in", sign_in);
  commands.add("account_status", status, {.work = Work::blocking});
  commands.add("accounts_usage", usage, {.work = Work::blocking});
}

// The callback shares ownership of the emitter, which therefore lives at least as long as the
// callback does.
void install_accounts_notifier(AccountsStore& store, std::shared_ptr<Emitter> emitter) {
  store.set_notifier([emitter = std::move(emitter)] { emitter->emit("accounts-changed"); });
}

}  // namespace morvik::ide
