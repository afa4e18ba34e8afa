#include "ide/accounts/account_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/app/command_table.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the accounts are unavailable";

Json view(const AccountsFile& file) { return Json::parse(accounts_view_json(file)); }

CommandResult view_or_error(const std::expected<AccountsFile, std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return view(*answer);
}

CommandResult session_or_error(const std::expected<Session, std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return Json::parse(session_view_json(*answer));
}

StartProgramSession starter(const CommandContext& ctx) {
  auto found = ctx.state<ProgramSessionStarter>();
  if (found && found->start) return found->start;
  return [](const ProgramSession&) -> std::expected<Session, std::string> {
    return std::unexpected(std::string(k_not_built_yet));
  };
}

struct IdArgs {
  std::string id;
};
struct IdLabelArgs {
  std::string id;
  std::string label;
};
struct AddArgs {
  std::string vendor;
  std::string label;
};

const json::Record<IdArgs>& id_args() {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
const json::Record<IdLabelArgs>& rename_args() {
  static const auto codec =
      json::Record<IdLabelArgs>("RenameArgs").field("id", &IdLabelArgs::id).field("label", &IdLabelArgs::label);
  return codec;
}
const json::Record<AddArgs>& add_args() {
  static const auto codec =
      json::Record<AddArgs>("AddArgs").field("vendor", &AddArgs::vendor).field("label", &AddArgs::label);
  return codec;
}
const json::Record<AccountChoiceRequest>& choose_args() {
  static const auto codec = json::Record<AccountChoiceRequest>("ChooseArgs")
                                .field("vendor", &AccountChoiceRequest::vendor)
                                .field("account", &AccountChoiceRequest::account, json::optional)
                                .field("project", &AccountChoiceRequest::project, json::optional)
                                .field("repository", &AccountChoiceRequest::repository, json::optional);
  return codec;
}

template <class T>
std::expected<T, std::string> read(const json::Record<T>& record, const CommandArgs& args) {
  return json::read_args(record, args.tree(), args.command());
}

CommandResult list(const CommandArgs&, CommandContext& ctx) {
  auto store = ctx.state<AccountsStore>();
  if (!store) return view({});
  return view(accounts_list(*store));
}

CommandResult add(const CommandArgs& args, CommandContext& ctx) {
  auto read_args = read(add_args(), args);
  if (!read_args) return std::unexpected(read_args.error());
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return session_or_error(account_add(*store, read_args->vendor, read_args->label, starter(ctx)));
}

CommandResult rename(const CommandArgs& args, CommandContext& ctx) {
  auto read_args = read(rename_args(), args);
  if (!read_args) return std::unexpected(read_args.error());
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return view_or_error(account_rename(*store, read_args->id, read_args->label));
}

CommandResult remove(const CommandArgs& args, CommandContext& ctx) {
  auto read_args = read(id_args(), args);
  if (!read_args) return std::unexpected(read_args.error());
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return view_or_error(account_remove(*store, read_args->id));
}

CommandResult choose(const CommandArgs& args, CommandContext& ctx) {
  auto request = read(choose_args(), args);
  if (!request) return std::unexpected(request.error());
  auto store = ctx.state<AccountsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  auto projects = ctx.state<ProjectsStore>();
  return view_or_error(account_choose(*store, projects.get(), *request));
}

CommandResult sign_in(const CommandArgs& args, CommandContext& ctx) {
  auto read_args = read(id_args(), args);
  if (!read_args) return std::unexpected(read_args.error());
  auto store = ctx.state<AccountsStore>();
  // With no store the look-up sees no accounts, as with a poisoned one.
  if (!store) return std::unexpected("There is no account " + read_args->id + ".");
  return session_or_error(account_sign_in(*store, read_args->id, starter(ctx)));
}

}  // namespace

void register_accounts_commands(CommandTable& table) {
  table.set("accounts_list", list);
  table.set("account_add", add);
  table.set("account_rename", rename);
  table.set("account_remove", remove);
  table.set("account_choose", choose);
  table.set("account_sign_in", sign_in);
}

void install_accounts_notifier(AccountsStore& store, std::shared_ptr<Emitter> emitter) {
  store.set_notifier([emitter = std::move(emitter)] { emitter->emit("accounts-changed"); });
}

}  // namespace morvik::ide
